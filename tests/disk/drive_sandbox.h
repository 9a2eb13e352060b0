#pragma once
// Every test of this binary runs with physical drives and whole disks pointed
// at a scratch folder of regular files; a test that leaves them pointing at
// the real device folder fails.
#include <string>

namespace disk_test {

// The scratch folder: physical drive N is sandbox_root() + "/sd" + ('a' + N);
// whole disks are named in sandbox_root() + "/block" and sandbox_root() + "/dev".
const std::string& sandbox_root();

}  // namespace disk_test
