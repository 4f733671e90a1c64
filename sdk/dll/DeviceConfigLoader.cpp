// GnInitFromFile: applies an XML device-configuration file to the servo axes 0-15 of a board through
// the library's own setters. Each setter checks, logs and answers for itself; a refused value is
// skipped and the walk goes on.
#include <string>

#include "BoardTables.h"
#include "Brimlo.h"
#include "ConfigNumbers.h"
#include "ExportFrame.h"
#include "XmlAccess.h"

namespace {

// File-load failure code raised when XmlLoad gives no document; RunExport turns it into the result
// -80, since ApiExceptionFilter negates a positive code.
constexpr DWORD kFileNotLoadable = 80;
// Size of every text buffer read from an element or attribute, terminator included.
constexpr int kTextBytes = 100;
// Only axes 0-15 are walked, even when the board's axis map has higher bits set.
constexpr int kFileAxes = 16;
// SlaveType of a node that is configured; a node of any other type is skipped.
constexpr short kServoAmplifier = 0;

struct HomeSpeedNames {
    const char* mode;
    const char* work;
    const char* accel;
    const char* decel;
};
// Element names of the three homing speed patterns, indexed by the pattern number 0-2 passed to
// HomeSetSpeedPattern.
constexpr HomeSpeedNames kHomeSpeedNames[] = {
    {"HomeSpeed_Mode_0", "HomeSpeed_Work_0", "HomeSpeed_Accel_0", "HomeSpeed_Decel_0"},
    {"HomeSpeed_Mode_1", "HomeSpeed_Work_1", "HomeSpeed_Accel_1", "HomeSpeed_Decel_1"},
    {"HomeSpeed_Mode_2", "HomeSpeed_Work_2", "HomeSpeed_Accel_2", "HomeSpeed_Decel_2"},
};

struct ItemName {
    const char* name;
    int item;
};
// Element name with the item number its setter takes; the reads run in table order, so in
// kMioPropertyNames ORG_Logic (item 2) is read after EL_StopMode (item 3).
constexpr ItemName kHomeConfigNames[] = {
    {"Home_Mode", 0}, {"Home_Direction", 1}, {"Home_Offset", 2}, {"Home_EzCount", 3}};
constexpr ItemName kMioPropertyNames[] = {
    {"EL_P_Logic", 0}, {"EL_N_Logic", 1}, {"EL_StopMode", 3}, {"ORG_Logic", 2}, {"Inposition_Enable", 4}};

// The document is unloaded whatever happens to the walk.
class LoadedDocument {
public:
    // Loading in the constructor means the destructor's unload runs only for a document that
    // exists; a failed load raises before any walk starts.
    explicit LoadedDocument(const char* fileName) : m_pDoc(XmlLoad(fileName))
    {
        if (m_pDoc == nullptr) RaiseApiError(kFileNotLoadable);
    }
    ~LoadedDocument() { XmlUnload(m_pDoc); }
    LoadedDocument(const LoadedDocument&) = delete;
    LoadedDocument& operator=(const LoadedDocument&) = delete;

    void* Handle() const { return m_pDoc; }

private:
    void* m_pDoc;
};

// Applies one board's part of a loaded document to its axes; it works from a position inside the
// document, so every step depends on where the last Find, Into or OutOf left it.
class ConfigWalk {
public:
    ConfigWalk(int board, void* doc) : m_nBoard(board), m_pDoc(doc) {}

    void Run()
    {
        // No Devices/Motion element: nothing is applied and the export still returns 0.
        if (!XmlFindElem(m_pDoc, TRUE, "Devices/Motion")) return;
        XmlIntoElem(m_pDoc);
        while (Find("Device")) {
            // Only a device of type SSCNET3 whose ID parses to this board is used; any other is
            // passed over and the search goes on with the next Device.
            if (Attribute("Type") != "SSCNET3" || ParseConfigInt(Attribute("ID").c_str()) != m_nBoard) continue;
            // The descent stops at the first element it cannot find; MotionInfo is only found, not
            // entered, so AxisInfo is looked for beside it.
            if (Enter() && FindEnter("Motions") && FindEnter("Motion") && Find("MotionInfo") &&
                FindEnter("AxisInfo"))
                WalkAxes();
            // Returns after the first matching device, whether or not its axes were reached.
            return;
        }
    }

private:
    bool Find(const char* name) { return XmlFindElem(m_pDoc, FALSE, name) != 0; }
    bool Enter() { return XmlIntoElem(m_pDoc) != 0; }
    bool FindEnter(const char* name) { return Find(name) && Enter(); }

    // Copies the attribute text, read into a kTextBytes buffer, into a std::string for comparison.
    std::string Attribute(const char* name)
    {
        char text[kTextBytes];
        XmlReadElemAttr(m_pDoc, name, text, kTextBytes);
        return text;
    }

    // The element's value into `value` when the element comes next; otherwise `value` stays.
    bool Read(const char* name, int& value)
    {
        char text[kTextBytes];
        if (!Find(name)) return false;
        XmlReadElemData(m_pDoc, text, kTextBytes);
        value = ParseConfigInt(text);
        return true;
    }

    // Same as the int form, with the fraction and exponent that ParseConfigReal accepts.
    bool Read(const char* name, double& value)
    {
        char text[kTextBytes];
        if (!Find(name)) return false;
        XmlReadElemData(m_pDoc, text, kTextBytes);
        value = ParseConfigReal(text);
        return true;
    }

    void WalkAxes()
    {
        int mask = 0;
        // A failed axis-map query leaves the mask 0, so no axis is applied.
        if (GnGetAxisMap(m_nBoard, &mask) != 0) mask = 0;
        for (int axis = 0; axis < kFileAxes; ++axis) {
            // Bit n of the mask marks axis n; mask 0x5 walks axes 0 and 2 only.
            if ((static_cast<DWORD>(mask) >> axis & 1) == 0) continue;
            TSlaveInfo info{};
            // An axis whose node query fails or that is no servo amplifier is skipped without
            // looking for an Axis element.
            if (GnGetNodeInfo(m_nBoard, axis, &info) != 0 || info.SlaveType != kServoAmplifier) continue;
            if (!Find("Axis")) continue;
            if (ParseConfigInt(Attribute("ID").c_str()) != axis) {
                // Axis elements come in axis order: a mismatch ends the walk for every later axis.
                XmlOutOfElem(m_pDoc);
                continue;
            }
            // Enters the Axis element for its children and leaves it afterwards, so the next
            // Find("Axis") looks among its siblings.
            XmlIntoElem(m_pDoc);
            ApplyAxis(axis);
            XmlOutOfElem(m_pDoc);
        }
    }

    void ApplyAxis(int axis)
    {
        double factor = 0.0;
        // One factor variable serves both units; each setter is called only when its own element
        // was read.
        if (Read("UnitDistance", factor)) CfgSetUnitDist(m_nBoard, axis, factor);
        if (Read("UnitSpeed", factor)) CfgSetUnitSpeed(m_nBoard, axis, factor);

        Read("Speed_Mode", m_nMode);
        Read("Speed_Work", m_dWork);
        Read("Speed_Accel", m_dAccel);
        Read("Speed_Decel", m_dDecel);
        Read("Speed_Init", m_dInit);
        Read("Speed_End", m_dEnd);
        // Called for every axis, with the values read last wherever this axis lacks a Speed
        // element.
        CfgSetSpeedPattern(m_nBoard, axis, m_nMode, m_dWork, m_dAccel, m_dDecel, m_dInit, m_dEnd);
        // Each homing pattern starts from the values left by the reads before it: with Speed_Work
        // 100 and no HomeSpeed_Work_0, pattern 0 gets work speed 100.
        for (int pattern = 0; pattern < 3; ++pattern) {
            const HomeSpeedNames& names = kHomeSpeedNames[pattern];
            Read(names.mode, m_nMode);
            Read(names.work, m_dWork);
            Read(names.accel, m_dAccel);
            Read(names.decel, m_dDecel);
            HomeSetSpeedPattern(m_nBoard, axis, pattern, m_nMode, m_dWork, m_dAccel, m_dDecel);
        }

        // Reused by the optional items below; each setter runs only when its own element was read,
        // so a value left from an earlier item is never applied.
        int value = 0;
        for (const ItemName& config : kHomeConfigNames)
            if (Read(config.name, value)) HomeSetConfig(m_nBoard, axis, config.item, value);
        if (Read("Mode_Absolute", value)) GnSetABSMode(m_nBoard, axis, value);
        if (Read("Torque_Limit_Enable", value)) GnSetPositionTorqueMode(m_nBoard, axis, value);
        if (Read("Torque_Limit_N", value)) StSetTorqueLimit(m_nBoard, axis, 0, value);
        if (Read("Torque_Limit_P", value)) StSetTorqueLimit(m_nBoard, axis, 1, value);

        // The groups applied for every axis start from nothing: an absent element means "off".
        int ringEnable = 0;
        int ringMax = 0;
        int ringMin = 0;
        Read("RingCounter_Enable", ringEnable);
        Read("RingCounter_Max", ringMax);
        Read("RingCounter_Min", ringMin);
        // The setter takes the minimum before the maximum, the reverse of the read order.
        CfgSetRingCntr(m_nBoard, axis, ringEnable, ringMin, ringMax);

        // The mode is changed only when it differs from the current one; a failed query counts as
        // mode 0, so a requested 0 is then not sent.
        if (Read("Mode_Control", value)) {
            int current = 0;
            if (GnGetControlMode(m_nBoard, axis, &current) != 0) current = 0;
            if (current != value) GnSetControlMode(m_nBoard, axis, value);
        }

        int softEnable = 0;
        double softN = 0.0;
        double softP = 0.0;
        Read("SoftLimit_Enable", softEnable);
        Read("SoftLimit_N", softN);
        Read("SoftLimit_P", softP);
        CfgSetSoftLimit(m_nBoard, axis, softEnable, softN, softP);

        int slaveEnable = 0;
        int master = 0;
        Read("MasterSlave_Enable", slaveEnable);
        Read("MasterSlave_MasterAxisID", master);
        // Always unregistered first and registered again only when the enable reads exactly 1, so
        // an axis with no MasterSlave elements ends unregistered.
        MsUnregisterSlave(m_nBoard, axis);
        if (slaveEnable == 1) MsRegisterSlave(m_nBoard, axis, master);

        for (const ItemName& property : kMioPropertyNames)
            if (Read(property.name, value)) CfgSetMioProperty(m_nBoard, axis, property.item, value);
    }

    const int m_nBoard;
    void* const m_pDoc;
    // One speed pattern shared by the axis pattern and the homing patterns of every axis of the call:
    // an absent element keeps the value read last.
    int m_nMode = 0;
    double m_dWork = 0.0;
    double m_dAccel = 0.0;
    double m_dDecel = 0.0;
    double m_dInit = 0.0;
    double m_dEnd = 0.0;
};

}  // namespace

extern "C" BRIMLO_API int GnInitFromFile(int board, const char* fileName)
{
    const ApiCall call("GnInitFromFile", LF_GnInitFromFile, "GnInitFromFile (%d, %s)", board, fileName);
    return RunExport(call, [&] {
        CheckBoard(board);
        CheckArg(fileName != nullptr);
        call.Entry();
        {
            // The inner scope unloads the document before the exit line; a failure raised during
            // the walk unloads it as the exception leaves the scope.
            const LoadedDocument doc(fileName);
            ConfigWalk(board, doc.Handle()).Run();
        }
        call.Exit(0);
        return 0;
    });
}
