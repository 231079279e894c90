#pragma once
// What a new file takes over from the file it stands for, so that replacing
// a file behaves like writing into it: owner, permission bits and extended
// attributes (the access list, system.posix_acl_access, among them).

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "cli/descriptor.h"

namespace tinkra {

// Gives `to` the owner and group of `of` where this user may, else the group
// alone where it may, else leaves it; never a failure.
void take_owner(int to, const struct stat& of);

// Makes the extended attributes of `to` those of `from`: each one `from` has
// is set on `to` unless it holds that value already, and an access list
// `from` lacks is removed. Returns 0, or the errno of the attribute that was
// refused, named in `attribute`. A file system without extended attributes
// has nothing to copy.
int copy_extended_attributes(int from, int to, std::string& attribute);

// An unnamed file made in `directory` as a plain create with mode 0666 would
// make a named one: its mode and access list are what a new name gets there
// (the umask, or the directory's default access list). Empty where the file
// system cannot make unnamed files.
Descriptor make_plain_model(int directory);

// The mode a plain create with mode 0666 gets where no default access list
// applies: 0666 less the umask.
mode_t plain_create_mode();

}  // namespace tinkra
