// Multimedia file I/O: buffered files and the RIFF chunk bookkeeping on top of them.
//
// Paths are ANSI (code page 936) strings mapped onto the machine as every narrow file call
// maps them ("C:/x.wav" -> $SONAVEL_ROOT/drive_c/x.wav). Chunks are little-endian RIFF: a
// four-character id, a 32-bit size of the data, the data, and a zero pad byte after odd data.
// A handle is used by one thread at a time.
#pragma once

#include "winmm/MmResult.h"

#include <cstdio>

typedef DWORD FOURCC;
typedef char* HPSTR;
SONAVEL_DECLARE_HANDLE(HMMIO);

typedef LRESULT(CALLBACK MMIOPROC)(LPSTR mmioinfo, UINT message, LPARAM lParam1, LPARAM lParam2);
typedef MMIOPROC* LPMMIOPROC;

#define mmioFOURCC(ch0, ch1, ch2, ch3)                                                             \
    ((FOURCC)(BYTE)(ch0) | ((FOURCC)(BYTE)(ch1) << 8) | ((FOURCC)(BYTE)(ch2) << 16) |              \
     ((FOURCC)(BYTE)(ch3) << 24))

#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')

typedef struct _MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    LPMMIOPROC pIOProc;
    UINT wErrorRet;
    HANDLE htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
} MMIOINFO, *PMMIOINFO, *LPMMIOINFO;
typedef const MMIOINFO* LPCMMIOINFO;

typedef struct _MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;     // form type of a RIFF chunk, list type of a LIST chunk
    DWORD dwDataOffset; // file offset of the data (of the form or list type for RIFF and LIST)
    DWORD dwFlags;
} MMCKINFO, *PMMCKINFO, *LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)
#define MMIOERR_PATHNOTFOUND (MMIOERR_BASE + 11)
#define MMIOERR_ACCESSDENIED (MMIOERR_BASE + 12)
#define MMIOERR_SHARINGVIOLATION (MMIOERR_BASE + 13)
#define MMIOERR_NETWORKERROR (MMIOERR_BASE + 14)
#define MMIOERR_TOOMANYOPENFILES (MMIOERR_BASE + 15)
#define MMIOERR_INVALIDFILE (MMIOERR_BASE + 16)

// mmioOpen flags.
#define MMIO_RWMODE 0x00000003
#define MMIO_SHAREMODE 0x00000070
#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_COMPAT 0x00000000
#define MMIO_EXCLUSIVE 0x00000010
#define MMIO_DENYWRITE 0x00000020
#define MMIO_DENYREAD 0x00000030
#define MMIO_DENYNONE 0x00000040
#define MMIO_CREATE 0x00001000
#define MMIO_ALLOCBUF 0x00010000

// MMCKINFO.dwFlags: the chunk was created and its size may need writing on ascent.
#define MMIO_DIRTY 0x10000000

// mmioDescend and mmioCreateChunk flags.
#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040
#define MMIO_CREATERIFF 0x0020
#define MMIO_CREATELIST 0x0040

#define MMIO_DEFAULTBUFFER 8192

extern "C" {
// Opens a file: MMIO_READ, MMIO_WRITE or MMIO_READWRITE; MMIO_CREATE makes the file or empties
// an existing one; MMIO_ALLOCBUF buffers the I/O (info->cchBuffer bytes when info is given and
// it is not 0, else MMIO_DEFAULTBUFFER). Share modes are accepted and not enforced. Only an
// ordinary file opens: a folder, a FIFO or a device (through a link or not) is refused at once
// with MMIOERR_ACCESSDENIED; a name that breaks the file-name rule (? * < > | " or a stray ':')
// opens and makes nothing, with MMIOERR_INVALIDFILE. Null on failure, with the MMIOERR_ code in
// info->wErrorRet when info is given.
HMMIO mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags);
// Writes what is buffered and closes the handle, whatever the result (MMIOERR_CANNOTWRITE when
// buffered data could not be written).
MMRESULT mmioClose(HMMIO mmio, UINT flags);
// Bytes read (0 at the end of the file), or -1.
LONG mmioRead(HMMIO mmio, HPSTR buffer, LONG count);
// Bytes written (all of them), or -1.
LONG mmioWrite(HMMIO mmio, const char* buffer, LONG count);
// The new position from the start of the file, or -1. Origins SEEK_SET, SEEK_CUR, SEEK_END.
LONG mmioSeek(HMMIO mmio, LONG offset, int origin);
MMRESULT mmioFlush(HMMIO mmio, UINT flags);

// From the current position (which must be at a chunk's start), finds the first chunk, or the
// chunk of ck->ckid (MMIO_FINDCHUNK), or the RIFF or LIST chunk of ck->fccType (MMIO_FINDRIFF,
// MMIO_FINDLIST), within `parent` when it is given. Fills ck and leaves the position at the
// chunk's data (after the form or list type). MMIOERR_CHUNKNOTFOUND when there is none.
MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO ck, LPCMMCKINFO parent, UINT flags);
// Leaves a chunk: for a chunk made by mmioCreateChunk (MMIO_DIRTY) the current position is its
// end, so its size is written when it differs from ck->cksize and odd data gets its pad byte;
// then the position is after the chunk.
MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO ck, UINT flags);
// Writes a chunk header at the current position: ck->ckid (or "RIFF"/"LIST" with
// MMIO_CREATERIFF/MMIO_CREATELIST, followed by ck->fccType) and ck->cksize, and leaves the
// position at the data; sets dwDataOffset and MMIO_DIRTY.
MMRESULT mmioCreateChunk(HMMIO mmio, LPMMCKINFO ck, UINT flags);
}

#define mmioOpen mmioOpenA
