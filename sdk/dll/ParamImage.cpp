/*
 * Loads the per-board parameter image from its file and applies one board record through the
 * configuration setters. GnLoadParameter builds the path first. When the file exists, it reads the
 * current model's whole block from it and applies the record at the board's offset. When there is
 * no file, it writes the in-memory block out as the file and applies nothing. RecordView reads a
 * record's arrays by offset and index, copying the bytes so alignment does not matter.
 */
#include "ParamImage.h"

#include <io.h>
#include <windows.h>

#include <cstring>

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "TextBuffer.h"

// One block per board model, selected by g_ParamModelIndex; each block is kParamRecordCount
// records of kParamRecordBytes.
BYTE g_ParamImage[kParamModelCount][kParamModelBytes];

namespace {

constexpr int kRecordAxes = 16;
constexpr int kRecordMaps = 16;

// Offsets of the record's arrays; each holds one value per axis (or per map), ints of 4 bytes and
// reals of 8, little-endian.
enum RecordOffset : size_t {
    kMioProperty0 = 0x004,
    kMioProperty1 = 0x044,
    kMioProperty2 = 0x084,
    kMioProperty3 = 0x0C4,
    kMioProperty5 = 0x104,
    kMioProperty4 = 0x144,
    kUnitDist = 0x188,
    kUnitSpeed = 0x208,
    kSoftLimitEnable = 0x288,
    kSoftLimitN = 0x2C8,
    kSoftLimitP = 0x348,
    kSvonDevRangeFirst = 0x3C8,
    kSvonDevRangeSecond = 0x408,
    kSpeedMode = 0x448,
    kSpeedWork = 0x488,
    kSpeedAccel = 0x508,
    kSpeedDecel = 0x588,
    kSpeedInit = 0x608,
    kSpeedEnd = 0x688,
    kCorrectionFirst = 0x708,
    kCorrectionSecond = 0x748,
    kCorrectionThird = 0x7C8,
    kCorrectionFourth = 0x848,
    kMapMask = 0x888,
    kMapOption = 0x8C8,
    kIxSelector = 0x908,
    kIxMode = 0x948,
    kIxWork = 0x988,
    kIxAccel = 0xA08,
    kIxDecel = 0xA88,
    kIxInit = 0xB08,
    kIxEnd = 0xB88,
};

// Indexed by item number, so item 4 reads from 0x144 and item 5 from 0x104, the reverse of their
// order in the record layout.
constexpr RecordOffset kMioProperties[] = {kMioProperty0, kMioProperty1, kMioProperty2,
                                           kMioProperty3, kMioProperty4, kMioProperty5};

class RecordView {
public:
    explicit RecordView(const BYTE* record) : m_pRecord(record) {}

    // Element index of the array at offset: Int(kSoftLimitEnable, 3) copies 4 bytes from 0x288 +
    // 12 = 0x294.
    LONG Int(RecordOffset offset, int index) const
    {
        LONG value;
        std::memcpy(&value, m_pRecord + offset + sizeof(LONG) * index, sizeof value);
        return value;
    }

    // Real(kUnitDist, 2) copies 8 bytes from 0x188 + 16 = 0x198.
    double Real(RecordOffset offset, int index) const
    {
        double value;
        std::memcpy(&value, m_pRecord + offset + sizeof(double) * index, sizeof value);
        return value;
    }

private:
    const BYTE* m_pRecord;
};

// Reads the whole model block from the file; raises the failure, the block then holds what was read.
void ReadImageFile(BYTE* block)
{
    const HANDLE file = CreateFileA(g_ParamFilePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseApiError(GetLastError());
    DWORD got = 0;
    const BOOL read = ReadFile(file, block, kParamModelBytes, &got, nullptr);
    // A read that succeeds but returns fewer bytes than the block has no error code of its own, so
    // end-of-file is raised for it.
    const DWORD error = read ? ERROR_HANDLE_EOF : GetLastError();
    // Closed before raising, so the handle is released on the failing paths too.
    CloseHandle(file);
    if (!read || got != kParamModelBytes) RaiseApiError(error);
}

// A failure to create or write the file is not reported.
void CreateImageFile(const BYTE* block)
{
    const HANDLE file = CreateFileA(g_ParamFilePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, block, kParamModelBytes, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

void ParamImageLocate()
{
    char windowsDirectory[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windowsDirectory, MAX_PATH);
    // Zero means the call failed; a length of MAX_PATH or more is the size the call needed, so the
    // buffer holds no directory.
    if (length == 0 || length >= MAX_PATH) RaiseApiError(ERROR_PATH_NOT_FOUND);
    TextBuffer<MAX_PATH> systemDirectory;
    systemDirectory.AppendFormat("%s\\System32", windowsDirectory);
    TextBuffer<MAX_PATH> path;
    // TextBuffer cuts a longer path at MAX_PATH - 1 characters without reporting it.
    path.AppendFormat("%s\\%s.prmb", systemDirectory.Text(), g_ParamSetName[g_ParamModelIndex].GetString());
    g_ParamFilePath = path.Text();
}

void ParamImageApply(int board, const BYTE* record)
{
    const RecordView r(record);
    // Only the first 16 axes and 16 maps of a record are read, each setter taking its values
    // straight from the record.
    for (int axis = 0; axis < kRecordAxes; ++axis) {
        for (int item = 0; item < static_cast<int>(std::size(kMioProperties)); ++item)
            CfgSetMioProperty(board, axis, item, r.Int(kMioProperties[item], axis));
        CfgSetUnitDist(board, axis, r.Real(kUnitDist, axis));
        CfgSetUnitSpeed(board, axis, r.Real(kUnitSpeed, axis));
        CfgSetSoftLimit(board, axis, r.Int(kSoftLimitEnable, axis), r.Real(kSoftLimitN, axis),
                        r.Real(kSoftLimitP, axis));
        CfgSetSvonDevRange(board, axis, r.Int(kSvonDevRangeFirst, axis), r.Int(kSvonDevRangeSecond, axis));
        CfgSetSpeedPattern(board, axis, r.Int(kSpeedMode, axis), r.Real(kSpeedWork, axis), r.Real(kSpeedAccel, axis),
                           r.Real(kSpeedDecel, axis), r.Real(kSpeedInit, axis), r.Real(kSpeedEnd, axis));
        SxSetCorrection(board, axis, r.Int(kCorrectionFirst, axis), r.Real(kCorrectionSecond, axis),
                        r.Real(kCorrectionThird, axis), r.Int(kCorrectionFourth, axis));
    }
    for (int map = 0; map < kRecordMaps; ++map) {
        IxMapAxes(board, map, static_cast<unsigned>(r.Int(kMapMask, map)), r.Int(kMapOption, map));
        // The record stores work, accel, decel, init and end in that order, while the setter takes
        // init and end first; the argument order here maps one onto the other.
        IxSetSpeedPattern(board, map, r.Int(kIxSelector, map), r.Int(kIxMode, map), r.Real(kIxInit, map),
                          r.Real(kIxEnd, map), r.Real(kIxWork, map), r.Real(kIxAccel, map), r.Real(kIxDecel, map));
    }
}

extern "C" BRIMLO_API int GnLoadParameter(int board)
{
    const ApiCall call("GnLoadParameter", LF_GnLoadParameter, "GnLoadParameter");
    return RunExport(call, [&] {
        CheckBoard(board);
        ParamImageLocate();
        // The block belongs to the current model, not to the board; the board selects only the
        // record within it.
        BYTE* block = g_ParamImage[g_ParamModelIndex];
        if (_access(g_ParamFilePath, 0) == 0) {
            // A file that cannot be read whole applies nothing.
            ReadImageFile(block);
            // For example, board 2 applies the record starting at byte 2 x 3912 = 7824 of the
            // block.
            ParamImageApply(board, block + static_cast<size_t>(board) * kParamRecordBytes);
        } else {
            // With no file, the block as it stands in memory (zero unless a read filled it
            // earlier) becomes the file's content.
            CreateImageFile(block);
        }
        call.Exit(0);
        return 0;
    });
}
