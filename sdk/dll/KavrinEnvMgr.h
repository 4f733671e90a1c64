// The shared environment block "MIRU_SHARED_MEM": unit factors per board id and axis (and per
// pulse-output channel) and the emergency words per axis number, shared by every process of the
// session. The accessors check nothing: the exported callers check every index first.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

inline constexpr int kEnvBoards = 16;
inline constexpr int kEnvAxes = 32;
inline constexpr int kEnvPmChannels = 2;

struct TEnvSharedMem {
    double dUnitDist[kEnvBoards][kEnvAxes];
    double dUnitSpeed[kEnvBoards][kEnvAxes];
    double dPmUnitDist[kEnvBoards][kEnvAxes][kEnvPmChannels];
    double dPmUnitSpeed[kEnvBoards][kEnvAxes][kEnvPmChannels];
    int nReserved[kEnvAxes];
    int nEmgStopMode[kEnvAxes];
    int nEmergency[kEnvAxes];
    int nEmgAllStopMode;
    int nEmgAll;
};
static_assert(offsetof(TEnvSharedMem, dUnitSpeed) == 0x1000);
static_assert(offsetof(TEnvSharedMem, dPmUnitDist) == 0x2000);
static_assert(offsetof(TEnvSharedMem, dPmUnitSpeed) == 0x4000);
static_assert(offsetof(TEnvSharedMem, nReserved) == 0x6000);
static_assert(offsetof(TEnvSharedMem, nEmgStopMode) == 0x6080);
static_assert(offsetof(TEnvSharedMem, nEmergency) == 0x6100);
static_assert(offsetof(TEnvSharedMem, nEmgAllStopMode) == 0x6180);
static_assert(offsetof(TEnvSharedMem, nEmgAll) == 0x6184);
static_assert(sizeof(TEnvSharedMem) == 24968);

class CKavrinEnvMgr {
public:
    CKavrinEnvMgr();
    // Keeps the view and the mapping until the process ends.
    virtual ~CKavrinEnvMgr() = default;

    CKavrinEnvMgr(const CKavrinEnvMgr&) = delete;
    CKavrinEnvMgr& operator=(const CKavrinEnvMgr&) = delete;

    int SetUnitDist(int boardId, int axis, double factor);
    int GetUnitDist(int boardId, int axis, double* factor) const;
    int SetUnitSpeed(int boardId, int axis, double factor);
    int GetUnitSpeed(int boardId, int axis, double* factor) const;
    int SetPmUnitDist(int boardId, int module, int channel, double factor);
    int GetPmUnitDist(int boardId, int module, int channel, double* factor) const;
    int SetPmUnitSpeed(int boardId, int module, int channel, double factor);
    int GetPmUnitSpeed(int boardId, int module, int channel, double* factor) const;
    int SetEmergency(int axis, int state);
    int GetEmergency(int axis, int* state) const;
    int SetEmergencyStopMode(int axis, int stopMode);
    int GetEmergencyStopMode(int axis, int* stopMode) const;
    int SetEmergencyAll(int state);
    int GetEmergencyAll(int* state) const;
    int SetEmergencyAllStopMode(int stopMode);
    int GetEmergencyAllStopMode(int* stopMode) const;

    // The axis's motion-I/O property in the driver; both return the request's status word unmapped.
    int SetMioProperty(int device, int axis, int property, int value);
    int GetMioProperty(int device, int axis, int property, int* value);

private:
    static void InitBlock(TEnvSharedMem& block);
    // One value of the block; other threads and processes change the block meanwhile.
    template <class T>
    static T Load(T& value)
    {
        return std::atomic_ref<T>(value).load(std::memory_order_relaxed);
    }
    template <class T>
    static void Store(T& value, T given)
    {
        std::atomic_ref<T>(value).store(given, std::memory_order_relaxed);
    }

    HANDLE m_hSharedMem = nullptr;
    TEnvSharedMem* m_pSharedMem = nullptr;
    // Used when "MIRU_SHARED_MEM" can be neither opened nor created.
    TEnvSharedMem m_PrivateBlock = {};
};

extern CKavrinEnvMgr g_EnvMgr;
