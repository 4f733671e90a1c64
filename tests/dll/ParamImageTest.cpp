// GnLoadParameter on the simulated machine: the image file in the system directory, the record of the
// board applied through the configuration exports, and files that cannot be read whole.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "Brimlo.h"
#include "ExportFrame.h"
#include "BoardTables.h"
#include "KavrinEnvMgr.h"
#include "KavrinIxMgr.h"
#include "LoadedBoardTest.h"
#include "ParamImage.h"

namespace {

constexpr int kBoard = 3;
constexpr int kAxes = 4;
constexpr int kRecordBytes = 3912;
constexpr int kFileBytes = 20 * kRecordBytes;
const char* kImagePath = "C:\\Windows\\System32\\VZ330_Param.prmb";

// One board record, written field by field at the file's offsets.
class Record {
public:
    void Int(size_t offset, int index, int value) { Put(offset + 4 * index, &value, 4); }
    void Real(size_t offset, int index, double value) { Put(offset + 8 * index, &value, 8); }
    const std::vector<char>& Bytes() const { return m_bytes; }

private:
    void Put(size_t at, const void* value, size_t size) { std::memcpy(m_bytes.data() + at, value, size); }
    std::vector<char> m_bytes = std::vector<char>(kRecordBytes, 0);
};

class ParamImageOnBoard : public brimlo::testing::LoadedBoardTest {
protected:
    board::MachineDescription Description() const override
    {
        return Describe("<machine><board id='3' axes='4'/></machine>");
    }

    void SetUp() override
    {
        LoadedBoardTest::SetUp();
        // The image, the map table and the unit factors outlive a test.
        std::memset(g_ParamImage, 0, sizeof g_ParamImage);
        for (int map = 0; map < 16; ++map) g_IxMgr.RemoveMap(g_DeviceOfBoard[kBoard], map);
        for (int axis = 0; axis < 32; ++axis) {
            g_EnvMgr.SetUnitDist(kBoard, axis, 1.0);
            g_EnvMgr.SetUnitSpeed(kBoard, axis, 1.0);
        }
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof windows);
        CreateDirectoryA("C:\\Windows\\System32", nullptr);
        DeleteFileA(kImagePath);
    }

    static void WriteImage(const std::vector<char>& bytes)
    {
        std::ofstream out(win32::test::HostPath(kImagePath), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<char> ReadImage()
    {
        std::ifstream in(win32::test::HostPath(kImagePath), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A file whose record for kBoard is `record` and whose other records are filled with `other`.
    static std::vector<char> ImageWith(const Record& record, char other = 0)
    {
        std::vector<char> bytes(kFileBytes, other);
        std::copy(record.Bytes().begin(), record.Bytes().end(), bytes.begin() + kBoard * kRecordBytes);
        return bytes;
    }

    static double UnitDist(int axis)
    {
        double factor = 0.0;
        EXPECT_EQ(CfgGetUnitDist(kBoard, axis, &factor), 0);
        return factor;
    }
};

TEST_F(ParamImageOnBoard, MissingFileIsCreatedFromTheImageAndNothingApplied)
{
    EXPECT_EQ(GnLoadParameter(kBoard), 0);
    const std::vector<char> bytes = ReadImage();
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kFileBytes));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), kFileBytes);
    EXPECT_EQ(UnitDist(0), 1.0);
    int map = -1;
    EXPECT_NE(IxGetMapIndex(kBoard, 0, &map), 0);  // nothing mapped
}

TEST_F(ParamImageOnBoard, RecordOfTheBoardIsAppliedFieldByField)
{
    Record r;
    const int props[6] = {1, 1, 1, 1, 0, 1};  // properties 0-5; 5 is stored before 4
    const size_t propOffsets[6] = {0x004, 0x044, 0x084, 0x0C4, 0x144, 0x104};
    for (int axis = 0; axis < 16; ++axis) {
        r.Real(0x188, axis, 2.0);
        r.Real(0x208, axis, 4.0);
        for (int item = 0; item < 6; ++item) r.Int(propOffsets[item], axis, props[item]);
    }
    r.Int(0x288, 1, 1);  // soft limit of axis 1
    r.Real(0x2C8, 1, -100.0);
    r.Real(0x348, 1, 250.0);
    r.Int(0x448, 1, 1);  // speed pattern of axis 1
    r.Real(0x488, 1, 1000.0);
    r.Real(0x508, 1, 8000.0);
    r.Real(0x588, 1, 6000.0);
    r.Real(0x608, 1, 100.0);
    r.Real(0x688, 1, 50.0);
    r.Int(0x888, 0, 0x3);  // map 0: axes 0 and 1
    r.Int(0x908, 0, 1);    // its speed pattern by meaning: selector, mode, then the speeds
    r.Int(0x948, 0, 2);
    r.Real(0x988, 0, 500.0);
    r.Real(0xA08, 0, 5000.0);
    r.Real(0xA88, 0, 6000.0);
    r.Real(0xB08, 0, 10.0);
    r.Real(0xB88, 0, 20.0);
    WriteImage(ImageWith(r, 0x11));

    ASSERT_EQ(GnLoadParameter(kBoard), 0);

    for (int axis = 0; axis < kAxes; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(UnitDist(axis), 2.0);
        double speed = 0.0;
        EXPECT_EQ(CfgGetUnitSpeed(kBoard, axis, &speed), 0);
        EXPECT_EQ(speed, 4.0);
        for (int item = 0; item < 6; ++item) {
            int value = -1;
            EXPECT_EQ(CfgGetMioProperty(kBoard, axis, item, &value), 0);
            EXPECT_EQ(value, props[item]) << "property " << item;
        }
    }
    int enable = 0;
    double negative = 0.0;
    double positive = 0.0;
    EXPECT_EQ(CfgGetSoftLimit(kBoard, 1, &enable, &negative, &positive), 0);
    EXPECT_EQ(enable, 1);
    EXPECT_DOUBLE_EQ(negative, -100.0);
    EXPECT_DOUBLE_EQ(positive, 250.0);

    int mode = 0;
    double work = 0, accel = 0, decel = 0, init = 0, end = 0;
    EXPECT_EQ(CfgGetSpeedPattern(kBoard, 1, &mode, &work, &accel, &decel, &init, &end), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_DOUBLE_EQ(work, 1000.0);
    EXPECT_DOUBLE_EQ(accel, 8000.0);
    EXPECT_DOUBLE_EQ(decel, 6000.0);
    EXPECT_DOUBLE_EQ(init, 100.0);
    EXPECT_DOUBLE_EQ(end, 50.0);

    int map = -1;
    EXPECT_EQ(IxGetMapIndex(kBoard, 1, &map), 0);
    EXPECT_EQ(map, 0);
    int selector = 0;
    EXPECT_EQ(IxGetSpeedPattern(kBoard, 0, &selector, &mode, &init, &end, &work, &accel, &decel), 0);
    EXPECT_EQ(selector, 1);
    EXPECT_EQ(mode, 2);
    EXPECT_DOUBLE_EQ(init, 10.0);
    EXPECT_DOUBLE_EQ(end, 20.0);
    EXPECT_DOUBLE_EQ(work, 500.0);
    EXPECT_DOUBLE_EQ(accel, 5000.0);
    EXPECT_DOUBLE_EQ(decel, 6000.0);

    // The whole file is kept in memory, the records of other boards unapplied.
    EXPECT_EQ(g_ParamImage[2][0], 0x11);
    EXPECT_EQ(g_ParamImage[2][kFileBytes - 1], 0x11);
    EXPECT_EQ(g_ParamImage[0][0], 0);
}

TEST_F(ParamImageOnBoard, ZeroRecordIsWalkedWhateverTheSettersRefuse)
{
    WriteImage(std::vector<char>(kFileBytes, 0));
    g_Log.SetMode(LOG_MODE_DEBUGGER);
    g_Log.SetLevel(4);
    win32::test::TakeDebugOutput();
    EXPECT_EQ(GnLoadParameter(kBoard), 0);
    const std::vector<std::string> lines = win32::test::TakeDebugOutput();
    g_Log.SetLevel(0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("GnLoadParameter 0 0 - -"), std::string::npos) << lines.back();
    EXPECT_EQ(UnitDist(0), 1.0);  // a factor of 0.0 is refused
    int map = -1;
    EXPECT_NE(IxGetMapIndex(kBoard, 0, &map), 0);  // so is a mask of 0
}

// A file that cannot be read whole applies nothing and says why; what was read stays in memory.
TEST_F(ParamImageOnBoard, ShortFileAppliesNothing)
{
    Record r;
    for (int axis = 0; axis < 16; ++axis) r.Real(0x188, axis, 2.0);
    std::vector<char> bytes = ImageWith(r);
    bytes.resize(kBoard * kRecordBytes + 0x400);  // the unit factors of the record are there
    std::fill(bytes.begin(), bytes.begin() + 100, 0x22);
    WriteImage(bytes);

    EXPECT_EQ(GnLoadParameter(kBoard), -static_cast<int>(ERROR_HANDLE_EOF));
    EXPECT_EQ(UnitDist(0), 1.0);
    EXPECT_EQ(g_ParamImage[2][99], 0x22);
    EXPECT_EQ(g_ParamImage[2][kBoard * kRecordBytes + 0x188 + 7], 0x40);  // 2.0, read though not applied
    EXPECT_EQ(g_ParamImage[2][bytes.size()], 0);
}

TEST_F(ParamImageOnBoard, BoardNotLoaded)
{
    EXPECT_EQ(GnLoadParameter(0), -static_cast<int>(ERROR_NOT_FOUND));
    EXPECT_TRUE(ReadImage().empty());  // no file made either
}

}  // namespace
