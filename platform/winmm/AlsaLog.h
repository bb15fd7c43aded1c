// libasound prints its own complaints on standard error (for example on a machine without a
// sound card, where every default device fails to open). The platform reports those failures
// through its result codes, so the library's own lines are dropped unless SONAVEL_ALSA_DEBUG is
// set in the environment.
#pragma once

namespace platform {
// Installs the library-wide handler once; called before the first use of libasound.
void QuietAlsaLibrary();
} // namespace platform
