// A manual-clock machine running Brimlo.sys, and requests sent to it as the I/O manager carries them.
#pragma once

#include "Envelope.h"

#include "MachineTest.h"
#include "ntos/UserIo.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One device I/O control request: the dispatch routine's status at once, the completion later.
class Sent {
public:
    int32_t dispatch = 0;

    bool Done() const;
    int32_t Status() const;
    uint64_t Information() const;
    // Reply word n of the caller's output buffer.
    int32_t Word(unsigned n) const;
    const std::vector<uint8_t>& Output() const;

    struct State {
        mutable std::mutex lock;
        std::condition_variable done;
        bool completed = false;
        int completions = 0;
        int32_t status = 0;
        uint64_t information = 0;
        std::vector<uint8_t> out;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// Request records of 8-byte slots; integers in the low 4 bytes, pointers as whole slots.
std::vector<uint8_t> Record(std::initializer_list<uint64_t> slots, size_t bytes = sizeof(TGenericRequest));
uint64_t Ptr(const void* p);

// The machine with the driver booted, plus the file handles a test opens.
class DriverTest : public brimlo::testing::MachineTest {
protected:
    void TearDown() override;

    ntos::user::FileRef Open(size_t device = 0);
    void Close(ntos::user::FileRef file);

    Sent Send(ntos::user::FileRef file, uint32_t code, const std::vector<uint8_t>& record, uint32_t outLen,
              uint32_t inLen = UINT32_MAX);
    Sent Request(ntos::user::FileRef file, std::initializer_list<uint64_t> slots, uint32_t outLen = 4);
    // Steps the machine until the request completed, at most maxCycles cycles.
    bool StepUntilDone(const Sent& sent, unsigned maxCycles = 100);
    // Steps until condition holds; it is read once per cycle, so it may consume what it reads (Prints()).
    bool StepUntil(const std::function<bool()>& condition, unsigned maxCycles = 1000);
    // Steps until condition holds, reading it only once the driver's own threads (which run beside
    // the stepping thread) rest; false if it still does not after maxCycles cycles.
    bool StepUntilThreads(const std::function<bool()>& condition, unsigned maxCycles = 2000);

    // Debugger output since the last call, one entry per print; and whether one equals text.
    std::vector<std::string> Prints();
    static bool Has(const std::vector<std::string>& prints, const std::string& text);
    static size_t Count(const std::vector<std::string>& prints, const std::string& text);
    static bool HasPrefix(const std::vector<std::string>& prints, const std::string& prefix);
    static bool HasSuffix(const std::vector<std::string>& prints, const std::string& suffix);

    // The DSP command journal of card 0 once the DSP has answered every doorbell rung so far: it
    // journals a command just after acknowledging it, so a line may lag the driver's reply.
    std::vector<std::string> JournalLines();

    // Stops and removes the devices and unloads the driver now.
    void Shutdown();

private:
    std::vector<ntos::user::FileRef> m_open;
};
