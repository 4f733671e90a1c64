// Base fixture of every test that needs a machine: a manual-clock machine with the real driver on the
// default description (or the one a derived fixture gives). TearDown shuts it down and fails the test
// on kernel-rule violations, pool left over, bad register accesses or DSP commands the model does not
// know. Derived fixtures add one fault each.
#pragma once

#include "ThreadWatch.h"
#include "board/Machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace brimlo::testing {

class MachineTest : public ::testing::Test {
protected:
    static constexpr unsigned kMaxCycles = 200000;  // 200 s of board time: a call that needs more hangs

    void SetUp() override;
    void TearDown() override;

    // What to boot; derived fixtures override these.
    virtual board::MachineDescription Description() const { return board::DefaultMachineDescription(); }
    virtual std::string DriverModule() const;  // empty: cards only, no kernel
    // Called after the boot, before the test body: the place for a fixture's fault.
    virtual void ApplyFault() {}

    // A description given as XML text; a text that does not parse fails the test.
    static board::MachineDescription Describe(const std::string& xml);

    board::Machine& Machine() { return *m_machine; }
    board::Card& Card(size_t index = 0) { return m_machine->CardAt(index); }
    board::Faults& Faults(size_t index = 0) { return Card(index).FaultKnobs(); }
    // Runs n communication cycles; the kernel services each cycle's interrupt before this returns.
    void Step(unsigned cycles = 1) { m_machine->Step(cycles); }
    // Steps one cycle at a time until condition holds; false if it still does not after maxCycles.
    bool StepUntil(const std::function<bool()>& condition, unsigned maxCycles = 1000);

    // Runs a call that waits on board time (a waiting move, a settle sleep) on a thread of its own and
    // steps the machine while that thread waits or polls, until the call returns (StepUntilReady), so
    // that a move started before the call has not run on further when the call arrives. The call's
    // result; a call still waiting after kMaxCycles fails the test.
    template <class Call>
    int Stepping(Call&& call)
    {
        ThreadWatch caller;
        auto result = std::async(std::launch::async, [&caller, call = std::forward<Call>(call)]() mutable {
            caller.Attach();
            return call();
        });
        if (StepUntilReady(result, caller, kMaxCycles, [this] { Step(); })) return result.get();
        ADD_FAILURE() << "the call did not return within " << kMaxCycles << " cycles";
        std::abort();
    }

private:
    std::unique_ptr<board::Machine> m_machine;
};

// The cards alone, for tests that play the host themselves.
class CardsOnlyTest : public MachineTest {
protected:
    std::string DriverModule() const override { return {}; }
};

// The DSP ignores every doorbell: commands time out.
class DspSilentTest : public MachineTest {
protected:
    void ApplyFault() override { Faults().noAcknowledge = true; }
};

// The DSP answers every command with queue full until a test lowers the count.
class DspQueueFullTest : public MachineTest {
protected:
    void ApplyFault() override { Faults().queueFullCommands = 1 << 30; }
};

// Deferred commands are acknowledged but their replies never come.
class NoDeferredReplyTest : public MachineTest {
protected:
    void ApplyFault() override { Faults().noDeferredReply = true; }
};

}  // namespace brimlo::testing
