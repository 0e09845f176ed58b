// Test seams: environment variables that the fault and crash tests set on the programs they
// start (a fault in a chosen store write, a pause at a chosen commit, a fixed batch size). They
// exist only in builds with the tests (QUILLMERE_BUILD_TESTS, which defines
// QUILLMERE_TEST_SEAMS); a package's programs are built without them and ignore the variables.
// docs/developer_guide.md lists every seam.
#pragma once

#include <cstdlib>

namespace quillmere {

// The value of the seam variable `name`, or nullptr when it is unset or the build has no seams.
inline const char* TestSeamValue(const char* name) {
#ifdef QUILLMERE_TEST_SEAMS
  return std::getenv(name);
#else
  (void)name;
  return nullptr;
#endif
}

}  // namespace quillmere
