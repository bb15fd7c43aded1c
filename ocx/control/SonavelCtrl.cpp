// CSonavelCtrl: the object, its construction and destruction, painting, property exchange and
// the framework's tables.
#include "control/SonavelCtrl.h"

#include "control/SonavelIds.h"
#include "resources/resource.h"
#include "win32/File.h"

namespace {

// OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
// OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST
const DWORD kMiscStatus = 0x20191;
// 0x1 + 0x10 + 0x80 + 0x100 + 0x20000 makes 0x20191; a literal that no longer matches its flags
// stops the build.
static_assert(kMiscStatus ==
                  (OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                   OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST),
              "the control's misc status");

// The control's persistent version, 1.0.
const WORD kVersionMajor = 1;
const WORD kVersionMinor = 0;

// The folder of the temporary recordings, volumSet and errorDebug.log. The control keeps only a
// pointer to this text, so it must outlive every control.
const char kBaseDir[] = "C:/Pelorant";
const DWORD kRecordingVolume = 0xAAAA;

} // namespace

IMPLEMENT_DYNCREATE(CSonavelCtrl, COleControl)

BEGIN_MESSAGE_MAP(CSonavelCtrl, COleControl)
ON_MESSAGE(MM_WIM_DATA, OnWaveInData)
ON_MESSAGE(WM_SONAVEL_GRAPHNOTIFY, OnGraphNotify)
ON_OLEVERB(AFX_IDS_VERB_PROPERTIES, OnProperties)
END_MESSAGE_MAP()

// The DISPIDs are the positions in this map (1 to 15).
BEGIN_DISPATCH_MAP(CSonavelCtrl, COleControl)
DISP_FUNCTION(CSonavelCtrl, "CompelWaveIn", CompelWaveIn, VT_EMPTY, VTS_BSTR VTS_BSTR)
DISP_FUNCTION(CSonavelCtrl, "PlayTempFile", PlayTempFile, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION(CSonavelCtrl, "PlayWaveFile", PlayWaveFile, VT_EMPTY, VTS_BSTR VTS_BSTR)
DISP_FUNCTION(CSonavelCtrl, "PlayWaveFileEx", PlayWaveFileEx, VT_EMPTY, VTS_BSTR VTS_BSTR VTS_BSTR)
DISP_FUNCTION(CSonavelCtrl, "RecordToTempFile", RecordToTempFile, VT_EMPTY, VTS_BSTR VTS_BSTR)
DISP_FUNCTION(CSonavelCtrl, "PlayPauseResum", PlayPauseResum, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CSonavelCtrl, "PlayStop", PlayStop, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CSonavelCtrl, "RenameTempFile", RenameTempFile, VT_EMPTY, VTS_BSTR)
DISP_FUNCTION(CSonavelCtrl, "StopRecordDoNothing", StopRecordDoNothing, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CSonavelCtrl, "SetRecordValve", SetRecordValve, VT_EMPTY, VTS_I2)
DISP_FUNCTION(CSonavelCtrl, "GetRecordValve", GetRecordValve, VT_I2, VTS_NONE)
DISP_FUNCTION(CSonavelCtrl, "PlayStopDoNothing", PlayStopDoNothing, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CSonavelCtrl, "FullBrowser", FullBrowser, VT_EMPTY, VTS_NONE)
DISP_FUNCTION(CSonavelCtrl, "GetPlayErrorCode", GetPlayErrorCode, VT_I2, VTS_NONE)
DISP_FUNCTION(CSonavelCtrl, "PlayTempFileEx", PlayTempFileEx, VT_EMPTY, VTS_BSTR VTS_BSTR)
DISP_STOCKFUNC_ABOUTBOX()
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CSonavelCtrl, COleControl)
END_EVENT_MAP()

BEGIN_PROPPAGEIDS(CSonavelCtrl, 1)
PROPPAGEID(CLSID_SonavelPropPage)
END_PROPPAGEIDS(CSonavelCtrl)

IMPLEMENT_OLETYPELIB(CSonavelCtrl, LIBID_SONAVELLib, SONAVEL_TYPELIB_MAJOR, SONAVEL_TYPELIB_MINOR)
IMPLEMENT_OLECTLTYPE(CSonavelCtrl, IDS_CONTROL_NAME, kMiscStatus)

CSonavelCtrl::CSonavelCtrl() {
    // Gives the base class the ids of the control's dispatch and event interfaces, which its
    // automation support relies on.
    InitializeIIDs(&DIID__DSonavel, &DIID__DSonavelEvents);

    m_pszBaseDir = kBaseDir;
    m_strTempWavPath = CString(m_pszBaseDir) + "/temp.wav";
    m_strTempMp3Path = CString(m_pszBaseDir) + "/temp.mp3";

    m_waveFormat.wFormatTag = WAVE_FORMAT_PCM;
    m_waveFormat.nChannels = 1;
    m_waveFormat.nSamplesPerSec = 8000;
    // The fields must agree: a block is 1 channel * 8 bits / 8 = 1 byte, and 8000 samples of 1
    // byte make 8000 bytes per second.
    m_waveFormat.nAvgBytesPerSec = 8000;
    m_waveFormat.nBlockAlign = 1;
    m_waveFormat.wBitsPerSample = 8;
    m_waveFormat.cbSize = 0;
    m_bRecording = false;
    m_bPlaying = false;
    m_bVoiceDetected = false;
    m_bPaused = false;
    m_bSaveToFile = true;
    m_nBufferCount = kCaptureBufferCount;
    m_nSilentBuffers = 0;
    m_hWavFile = nullptr;
    m_mmResult = 0;
    m_nPlayErrorCode = 0;

    SetRecordingVolume(kRecordingVolume);

    // The folder has to exist before SetRecordValve below, which writes volumSet into it.
    if (GetFileAttributesA(m_pszBaseDir) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(m_pszBaseDir, nullptr);

    // Storing the loaded value back limits it to 0 to 5 and derives m_nThreshold. A missing
    // volumSet loads as 3, giving 100 + 3 * 3 = 109; a stored 9 becomes 5, giving 115, and the
    // file is rewritten with 5.
    SetRecordValve(static_cast<short>(LoadSensitivity()));

    // Null means that no player exists yet; PlayRequest tests this to create one, and
    // ShutdownMedia to skip the playback's teardown.
    m_pPlayer = nullptr;
}

CSonavelCtrl::~CSonavelCtrl() {
    ShutdownMedia();
}

void CSonavelCtrl::DoPropExchange(CPropExchange* pPX) {
    // MAKELONG takes the low word first, so version 1.0 becomes 0x00010000. The version goes
    // before the base class's properties, and loading must follow the same order as saving.
    ExchangeVersion(pPX, MAKELONG(kVersionMinor, kVersionMajor));
    COleControl::DoPropExchange(pPX);
}

void CSonavelCtrl::OnResetState() {
    // The base class resets the persistent properties through DoPropExchange; the recording and
    // playback members are not touched.
    COleControl::OnResetState();
}

void CSonavelCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    // A stock brush belongs to the system and FromHandle only wraps it, so nothing is deleted
    // after painting.
    pdc->FillRect(rcBounds, CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
}

HRESULT CSonavelCtrl::GetClassID(LPCLSID pclsid) {
    *pclsid = CLSID_Sonavel;
    return S_OK;
}
