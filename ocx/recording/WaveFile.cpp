// temp.wav: a RIFF/WAVE file of the capture format, opened at the first speech, written one
// buffer at a time, and finished (then converted) when the capture stops.
#include "control/SonavelCtrl.h"

#include "win32/Trace.h"

#include <cstring>

namespace {

const char kFileStillOpen[] = "m_hFile Error!";
// 创建WAV文件失败! (code page 936)
const char kCreateWavFailed[] = "\xb4\xb4\xbd\xa8"
                                "WAV"
                                "\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc!";
// 压缩失败 (code page 936)
const char kConversionFailed[] = "\xd1\xb9\xcb\xf5\xca\xa7\xb0\xdc";

} // namespace

bool CSonavelCtrl::OpenWaveFile() {
    if (m_hWavFile) {
        AfxMessageBox(kFileStillOpen, MB_OK, 0);
        return false;
    }
    std::memset(&m_ckRiff, 0, sizeof(m_ckRiff));
    std::memset(&m_ckData, 0, sizeof(m_ckData));

    m_hWavFile = mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(m_strTempWavPath)), nullptr,
                          MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!m_hWavFile) {
        SONAVEL_TRACE("file", "temp.wav cannot be made");
        AfxMessageBox(kCreateWavFailed, MB_OK, 0);
        return false;
    }
    SONAVEL_TRACE("file", "temp.wav opened");

    m_ckRiff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    mmioCreateChunk(m_hWavFile, &m_ckRiff, MMIO_CREATERIFF);

    // The whole WAVEFORMATEX, its extra-size word included.
    std::memset(&m_ckData, 0, sizeof(m_ckData));
    m_ckData.ckid = mmioFOURCC('f', 'm', 't', ' ');
    m_ckData.cksize = sizeof(WAVEFORMATEX) + m_waveFormat.cbSize;
    mmioCreateChunk(m_hWavFile, &m_ckData, 0);
    mmioWrite(m_hWavFile, reinterpret_cast<const char*>(&m_waveFormat),
              static_cast<LONG>(m_ckData.cksize));
    mmioAscend(m_hWavFile, &m_ckData, 0);

    // The record is reused for the data chunk; the fmt chunk's size is no size of it.
    m_ckData.ckid = mmioFOURCC('d', 'a', 't', 'a');
    m_ckData.cksize = 0;
    mmioCreateChunk(m_hWavFile, &m_ckData, 0);
    return true;
}

bool CSonavelCtrl::WriteWaveData(const BYTE* data, int length) {
    if (!m_hWavFile)
        return false;
    return mmioWrite(m_hWavFile, reinterpret_cast<const char*>(data), length) == length;
}

void CSonavelCtrl::FinishWaveFile() {
    // The data chunk is left before the RIFF chunk that holds it.
    mmioAscend(m_hWavFile, &m_ckData, 0);
    mmioAscend(m_hWavFile, &m_ckRiff, 0);
    mmioClose(m_hWavFile, 0);
    SONAVEL_TRACE("file", "temp.wav finished: %u bytes of sound", m_ckData.cksize);
    m_hWavFile = nullptr;
}

void CSonavelCtrl::CloseWaveFile() {
    if (!m_hWavFile)
        return;
    FinishWaveFile();
    m_bVoiceDetected = false;
    if (!ConvertToMp3())
        AfxMessageBox(kConversionFailed, MB_OK, 0);
}
