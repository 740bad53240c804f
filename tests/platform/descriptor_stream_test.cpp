#include "platform/descriptor_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform_files.h"

namespace Vorn {
namespace {

std::string readAvailable(int descriptor) {
    char bytes[256];
    const ssize_t n = ::read(descriptor, bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

// The copy is what counts: pointing the descriptor it was made from elsewhere, as the audio device
// does with standard error, does not take the stream's lines with it.
TEST(DescriptorStreamTest, WritesThroughItsOwnCopy) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    {
        DescriptorStream stream(pipeEnds[1]);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        ASSERT_EQ(::dup2(nowhere, pipeEnds[1]), pipeEnds[1]);
        ::close(nowhere);
        stream << "vorn: a line\n" << std::flush;
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(readAvailable(pipeEnds[0]), "vorn: a line\n");
        // Longer than the stream's own buffer: it goes out whole.
        const std::string longLine(2000, 'x');
        stream << longLine << std::flush;
        std::string got;
        while (got.size() < longLine.size()) {
            got += readAvailable(pipeEnds[0]);
        }
        EXPECT_EQ(got, longLine);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(DescriptorStreamTest, FailedWritesFailTheStream) {
    {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0) {
            GTEST_SKIP() << "no /dev/full here";
        }
        DescriptorStream stream(full);
        ::close(full);
        errno = 0;
        stream << "lost\n" << std::flush;
        EXPECT_FALSE(stream.good());
        EXPECT_EQ(errno, ENOSPC);
    }
    {
        DescriptorStream stream(-1);  // nothing to copy
        errno = 0;
        stream << "lost\n" << std::flush;
        EXPECT_FALSE(stream.good());
        EXPECT_EQ(errno, EBADF);
    }
}

// A closed standard output is held on a descriptor that refuses writes, so that no file opened
// later takes its number and receives what was meant for the console.
TEST(DescriptorStreamTest, ClosedStandardDescriptorsAreHeld) {
    EXPECT_EXIT(
        {
            ::close(STDOUT_FILENO);
            Platform::holdClosedStandardDescriptors();
            const int later = ::open("/dev/null", O_WRONLY);
            const bool refused = ::write(STDOUT_FILENO, "x", 1) < 0 && errno == EBADF;
            std::_Exit(later > STDERR_FILENO && refused ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace Vorn
