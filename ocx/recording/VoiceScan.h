// The loud-sample scans behind CSonavelCtrl::ContainsVoice: the same test over the buffer's
// bytes, one scan per vector width the processor may offer. By default the widest the processor
// runs is used; a test picks each in turn to run the voice tables on every one of them.
#pragma once

enum class VoiceScan {
    Baseline, // 16-byte vectors (SSE2, every x86-64 processor)
    Avx2,     // 32-byte vectors
};

// Whether this processor can run `scan`. Any thread.
bool VoiceScanAvailable(VoiceScan scan);

// Makes every control of the process use `scan` from its next buffer on; false, and nothing
// changed, when the processor cannot run it. Any thread (the choice is one atomic value).
bool SelectVoiceScan(VoiceScan scan);

// The scan in use.
VoiceScan SelectedVoiceScan();
