// The stems, written as one set into their folder: each file of the set is written
// beside its name and handed to the set when it ends, and the set puts them in place together
// once every one is complete, so that the folder never mixes new files with older ones. A set
// that stops short takes names only where the folder holds none of the set's names; otherwise the
// folder stays as it was and the new files are removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pending_file.h"

namespace Vorn {

class StemSet {
public:
    // folder as the user named it; names: every file of the set in order, within the folder.
    StemSet(std::string folder, std::vector<std::string> names);

    // Where member i goes: the folder and its name.
    std::string path(std::size_t member) const;

    // What would stop a member from taking its name at the end (a folder of that name, a file
    // that may not be written), told before anything is written. False after one line on errors.
    bool checkNames(std::ostream& errors) const;

    // From each file of the set in turn, when it ends: its closed temporary file, complete or
    // holding framesHeld whole frames under a true header (none when it holds nothing), and
    // for one that ended short, why ("interrupted by SIGINT").
    void holdComplete(PendingFile file);
    void holdShort(PendingFile file, std::uint64_t framesHeld, std::string why);

    // Whether every member is held complete.
    bool whole() const;

    // Every member complete: puts them in place, replacing the older files. False after one
    // line on errors, which says which files are new and which as they were.
    bool place(std::ostream& errors);

    // Stopped before every member was complete (q, a signal, a failed write): the files held
    // take their names where the folder holds none of the set's names, else they are removed.
    // Returns what became of the set, for the message: "2 of 13 stems written to stems", with
    // ", and stems/02-clap.wav is partial: it holds ..." when the last ended short (that alone
    // when it was the first), "nothing was saved", or "the stems in stems are as they were; the
    // 3 new ones were not kept".
    std::string stopShort();

    // Why the last file ended short, if it did: what the message starts with.
    const std::string& whyShort() const { return why; }

private:
    struct Held {
        PendingFile file;
        std::uint64_t framesHeld = 0;
        bool complete = false;
    };

    std::string folder;
    std::vector<std::string> names;
    std::vector<Held> held;
    std::string why;
};

}  // namespace Vorn
