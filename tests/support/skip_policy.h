#pragma once
// Whether a test may skip. Every skip of the test binaries, the fuzz replays
// and the scripts run as tests asks here, so that a CI run never reports a
// test as passed or skipped that did not run for a fixable reason.
#include <string>

namespace vok_test {

enum class skip_cause {
    fixtures,  // needs ../shared/fixtures (a fresh clone has no such folder)
    facility,  // a facility of the machine is missing (facilities.h)
    other,     // a tool, device, mount or image maker is missing or failed
};

// The folder of real evidence samples (VOK_FIXTURES_DIR in the environment wins).
std::string fixtures_root();

// True when the environment says this is a CI run (CI=true or CI=1).
bool ci_run();

// True when a skip of this cause must fail instead: in a CI run, every skip
// except one for an absent fixture folder (a fixture missing from a present
// folder is a broken checkout, not an absent one) and one for a facility
// that .ci/run found missing and said so (VOK_ABSENT_FACILITIES is set).
bool skip_fails(skip_cause cause);

// The line a refused skip fails with.
const char* refused_skip_heading();

// The variable in which .ci/run hands on the facilities it found missing.
inline constexpr const char* absent_facilities_variable = "VOK_ABSENT_FACILITIES";

}  // namespace vok_test
