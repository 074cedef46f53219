// The helper's file work: existence, recursive copy, move and removal, and
// tilde expansion. The helper runs as root on paths a user names, so copies
// are made through descriptors without following links inside the trees,
// never replace what is already there, and drop the set-user-id and
// set-group-id bits of everything they write.
#pragma once

#include <string>
#include <sys/types.h>

struct AgentUser {
    bool known = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
};

// The account of a user id or name; false when there is none.
bool LookUpUser(uid_t uid, AgentUser& out);
bool LookUpUserByName(const std::string& name, AgentUser& out);

// Whether something exists at the path, links followed.
bool PathExists(const std::string& path);
// Copies the item at `source` (a file, a link as a link, or a folder with
// everything in it) to `destination`, which must not exist. Written items get
// the source's mode without set-user-id and set-group-id, its times and, when
// `keepOwner`, its owner. Other kinds of file (devices, pipes, sockets) fail
// the copy. A failed copy leaves nothing at the destination.
bool CopyPath(const std::string& source, const std::string& destination, bool keepOwner);
// Renames `source` to `destination`, which must not exist; across file
// systems it copies, then removes the source. Set-user-id and set-group-id
// bits are dropped from what ends up at the destination.
bool MovePath(const std::string& source, const std::string& destination, bool keepOwner);
// Removes the item and, for a folder, all it holds, links not followed.
// A missing path counts as removed.
bool RemovePath(const std::string& path);
// "~" and "~/..." become the user's home, "~name/..." that user's home; any
// other path, and a name nobody has, stays as it is.
std::string ExpandTilde(const std::string& path, const AgentUser& user);
