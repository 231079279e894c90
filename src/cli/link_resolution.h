#pragma once
// Following a name through its symbolic links to the file it finally names.
//
// The walk goes one component at a time from a directory descriptor, as the
// system's own lookup does: a relative link target continues from the link's
// directory, ".." is the real parent of where the walk stands, and at most
// kMaxSymbolicLinks links are followed in all, directories included. Nothing
// is built up as text, so very long link targets work wherever the system
// takes them. The result is the directory the file lives in, held open, and
// the file's own name there: what a new file must be renamed to in order to
// replace it.

#include <string>
#include <sys/stat.h>

#include "cli/descriptor.h"

namespace tinkra {

inline constexpr int kMaxSymbolicLinks = 40;  // the system's limit per lookup

// Which links the walk follows. A walk right after the system's own lookup
// reached an existing file follows every link, as that lookup did (its end
// is compared with the file the system reached). Where the system found the
// name missing, a link met now is one the system has not looked at, perhaps
// planted since by someone else: the walk then keeps the rule the system
// keeps with fs.protected_symlinks, whatever that setting is. A link in a
// sticky, world-writable directory (such as /tmp) that belongs neither to
// this user nor to the directory's owner is not followed.
enum class LinkRule { follow_all, protected_links };

struct NameEnd {
  Descriptor directory;        // holds the last name; opened with O_PATH
  std::string directory_name;  // the directory as text, for messages only
  std::string name;            // the last name: no symbolic link
  bool exists = false;         // false: the name is free (a dangling link)
  struct stat status {};       // the file's status, when it exists
};

// Fills `end` and returns 0, or returns the errno the lookup met: ENOENT for
// a missing directory or an empty name, ELOOP past kMaxSymbolicLinks links,
// ENOTDIR, EACCES (also for a link the rule refuses), ENAMETOOLONG, and
// EISDIR when the name ends at a directory.
int find_name_end(const std::string& path, NameEnd& end,
                  LinkRule rule = LinkRule::follow_all);

}  // namespace tinkra
