// File fixtures of the player's tests: a fresh folder per test, and (on POSIX systems) a limit
// on the size of the files the process may write, which makes writes fail as on a full disk.
#pragma once

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Vorn::Testing {

class TempFolder {
public:
    TempFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("vorn-test-" + std::string(test->test_suite_name()) + "-" + test->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The names of the files in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::filesystem::path path;
};

#if !defined(_WIN32)
// While it lives, no file of the process grows beyond limitBytes: a write that would stop short
// and the next one fails with "File too large" (SIGXFSZ, which would end the process, is
// ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limitBytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = limitBytes;
        setrlimit(RLIMIT_FSIZE, &limited);
        previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousSignal)(int) = SIG_DFL;
};
#endif

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A block of frames whose samples are all different: frame f is (f, -f) / 2^15, f counted
// modulo 30000 to stay within full scale.
inline std::vector<float> rampBlock(std::uint32_t firstFrame, std::uint32_t frames) {
    std::vector<float> block;
    for (std::uint32_t f = firstFrame; f < firstFrame + frames; ++f) {
        block.push_back(static_cast<float>(f % 30000) / 32768.0f);
        block.push_back(-static_cast<float>(f % 30000) / 32768.0f);
    }
    return block;
}

#if !defined(_WIN32)
// In folder, real/NAME holding "older" with the permission bits 0640, and LINK a symbolic link
// to it: a file's writer must replace real/NAME with those bits kept, and leave the link.
inline void makeLinkedFile(const std::filesystem::path& folder, const std::string& name,
                           const std::string& link) {
    std::filesystem::create_directory(folder / "real");
    std::ofstream(folder / "real" / name) << "older";
    std::filesystem::permissions(folder / "real" / name, std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write |
                                                             std::filesystem::perms::group_read);
    std::filesystem::create_symlink("real/" + name, folder / link);
}

// Whether makeLinkedFile's file was replaced through its link as it should be.
inline void expectReplacedThroughLink(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& link) {
    EXPECT_TRUE(std::filesystem::is_symlink(folder / link));
    EXPECT_EQ(std::filesystem::status(folder / "real" / name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}
#endif

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace Vorn::Testing
