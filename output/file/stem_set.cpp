/*
 * Holds a stem folder's files until the whole set is decided. Each member hands over its closed
 * temporary file in turn through holdComplete or holdShort, so held[i] pairs with path(i) in the
 * messages. checkNames runs before anything is written. At the end, if whole() holds, place
 * renames every member. Otherwise stopShort either gives the written files their names or drops
 * them all, depending on whether any of the set's names already exists.
 */
#include "output/file/stem_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/wav_format.h"
#include "platform/platform_files.h"
#include "platform/quoted_name.h"

namespace Vorn {

StemSet::StemSet(std::string folder, std::vector<std::string> names)
    : folder(std::move(folder)), names(std::move(names)) {}

std::string StemSet::path(std::size_t member) const {
    // An empty folder gives the bare name, and a trailing slash is not doubled: "stems/" with
    // "a.wav" gives "stems/a.wav".
    const bool separated = folder.empty() || folder.back() == '/';
    return folder + (separated ? "" : "/") + names[member];
}

bool StemSet::checkNames(std::ostream& errors) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        Platform::Destination destination;
        // A folder at the name counts as EISDIR, and an existing regular file must be writable.
        // The first failure is reported and ends the check, so at most one line is written.
        int error = Platform::findDestination(path(i), destination);
        if (error == 0 && destination.kind == Platform::PathKind::Folder) {
            error = EISDIR;
        }
        if (error == 0 && destination.kind == Platform::PathKind::Regular) {
            error = Platform::writableError(destination.path);
        }
        if (error != 0) {
            errors << "vorn: cannot create " << quotedName(path(i)) << ": " << std::strerror(error)
                   << '\n'
                   << std::flush;
            return false;
        }
    }
    return true;
}

void StemSet::holdComplete(PendingFile file) {
    // A complete member records 0 frames; framesHeld matters only for members that ended short.
    held.push_back({std::move(file), 0, true});
}

void StemSet::holdShort(PendingFile file, std::uint64_t framesHeld, std::string whyShort) {
    held.push_back({std::move(file), framesHeld, false});
    // Each short member overwrites why, so whyShort returns the reason of the last one.
    why = std::move(whyShort);
}

bool StemSet::whole() const {
    // Fewer files held than names means some member never ended, which also makes the set not
    // whole.
    return held.size() == names.size() &&
           std::all_of(held.begin(), held.end(),
                       [](const Held& member) { return member.complete; });
}

bool StemSet::place(std::ostream& errors) {
    // A folder where a stem should go would stop its rename midway: it is looked for first, and
    // then nothing is replaced.
    for (std::size_t i = 0; i < held.size(); ++i) {
        // Every member is checked before any rename, so a folder found at the last name still
        // leaves all the stems as they were.
        if (Platform::pathKind(held[i].file.destination()) == Platform::PathKind::Folder) {
            errors << "vorn: cannot finish " << quotedName(path(i)) << ": " << std::strerror(EISDIR)
                   << "; the stems in " << quotedName(folder) << " are as they were\n"
                   << std::flush;
            held.clear();
            return false;
        }
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        // Renames run in order, so a failure at member i leaves members 0 to i-1 new and the rest
        // old. Failing at the third member reports "the 2 stems before it are new".
        if (const int error = held[i].file.place(); error != 0) {
            errors << "vorn: cannot finish " << quotedName(path(i)) << ": " << std::strerror(error)
                   << "; ";
            if (i == 0) {
                errors << "the stems in " << quotedName(folder) << " are as they were\n";
            } else {
                errors << "the " << i << " stems before it are new, it and those after it as "
                       << "they were\n";
            }
            errors << std::flush;
            held.clear();
            return false;
        }
    }
    return true;
}

std::string StemSet::stopShort() {
    bool older = false;
    // Anything at any one of the names, of any kind, counts as an older set; the loop stops at the
    // first one found.
    for (std::size_t i = 0; i < names.size() && !older; ++i) {
        older = Platform::pathKind(path(i)) != Platform::PathKind::Missing;
    }
    std::size_t kept = 0;
    for (const Held& member : held) {
        // A short member with no frames recorded, because it held none or its completion failed,
        // is not counted as kept.
        kept += member.complete || member.framesHeld > 0 ? 1 : 0;
    }
    const std::string where = quotedName(folder);
    if (older) {
        held.clear();  // removes the new files
        std::string text = "the stems in " + where + " are as they were";
        if (kept > 0) {
            text += "; the " + std::to_string(kept) + " new " +
                    (kept == 1 ? "one was" : "ones were") + " not kept";
        }
        return text;
    }
    // Nothing of the set is there: what was written takes its names, as one file alone would.
    std::size_t complete = 0;
    std::string partial;
    for (std::size_t i = 0; i < held.size(); ++i) {
        Held& member = held[i];
        if (!member.complete && member.framesHeld == 0) {
            continue;
        }
        if (const int error = member.file.placeBeside(); error != 0) {
            continue;  // told below: it is not counted
        }
        if (member.complete) {
            ++complete;
        } else {
            // Only the last short member's text survives; the message names at most one partial
            // file.
            partial = quotedName(member.file.placedName()) + " is partial: it holds " +
                      describeWavHeld(member.framesHeld);
        }
    }
    held.clear();
    // With 2 of 13 members placed and a third kept short, the text is the count line followed by
    // ", and" and the partial file's line. With no member placed, the partial line stands alone.
    if (complete == 0 && partial.empty()) {
        return "nothing was saved";
    }
    if (complete == 0) {
        return partial;
    }
    std::string text = std::to_string(complete) + " of " + std::to_string(names.size()) +
                       " stems written to " + where;
    return partial.empty() ? text : text + ", and " + partial;
}

}  // namespace Vorn
