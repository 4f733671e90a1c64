// The cases of the export sweep: an export called with every argument at a harmless baseline, then
// once per hostile value of each argument's type (null pointers, out-of-range integers, NaN and
// infinities, over-long names, stale and foreign document handles), the others left at baseline.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace brimlo::fuzz {

enum class Hostile {
    None,  // the baseline
    MinusOne, Sixteen, ThirtyTwo, Thousand, Lowest, Highest,
    NaN, PlusInfinity, MinusInfinity, HugeNegative,
    Null, LongName, StaleHandle, ForeignHandle,
};

const char* HostileName(Hostile kind);

// What the values of one call refer to: zeroed scratch memory for every pointer argument, the
// document file, document handles.
class CallContext {
public:
    explicit CallContext(std::string documentFile) : m_documentFile(std::move(documentFile)) {}
    ~CallContext();
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    void* Scratch();
    const char* Name(const std::string& parameter);
    const char* LongName();
    void* Document();       // a loaded document, unloaded after the call
    void* StaleDocument();  // a document already unloaded
    void* ForeignHandle();  // memory that never was a document
    void Adopt(void* document);  // a document a call loaded, unloaded with the others

private:
    static constexpr size_t kScratchBytes = 1 << 16;
    std::string m_documentFile;
    std::vector<std::unique_ptr<uint64_t[]>> m_scratch;
    std::string m_longName;
    std::vector<void*> m_documents;
};

// A document handle is the one untyped pointer named doc; other untyped pointers are buffers.
inline bool IsDocument(const std::string& parameter)
{
    return parameter == "doc";
}

// A parameter's hostile values by its type.
template <class T>
std::vector<Hostile> HostileKinds(const std::string& parameter)
{
    if constexpr (std::is_same_v<T, void*>) {
        if (IsDocument(parameter)) return {Hostile::Null, Hostile::StaleHandle, Hostile::ForeignHandle};
        return {Hostile::Null};
    } else if constexpr (std::is_same_v<T, const char*>) return {Hostile::Null, Hostile::LongName};
    else if constexpr (std::is_pointer_v<T>) return {Hostile::Null};
    else if constexpr (std::is_floating_point_v<T>)
        return {Hostile::NaN, Hostile::PlusInfinity, Hostile::MinusInfinity, Hostile::HugeNegative};
    else return {Hostile::MinusOne, Hostile::Sixteen, Hostile::ThirtyTwo, Hostile::Thousand, Hostile::Lowest, Hostile::Highest};
}

// The baseline of an integer parameter by its name: the I/O node of the default machine for node
// and module numbers, one element for counts, a buffer's room for lengths, else 0.
long long BaselineInteger(const std::string& parameter);

template <class T>
T ArgumentValue(const std::string& parameter, Hostile kind, CallContext& context)
{
    if constexpr (std::is_same_v<T, void*>) {
        if (!IsDocument(parameter)) return kind == Hostile::Null ? nullptr : context.Scratch();
        switch (kind) {
        case Hostile::Null: return nullptr;
        case Hostile::StaleHandle: return context.StaleDocument();
        case Hostile::ForeignHandle: return context.ForeignHandle();
        default: return context.Document();
        }
    } else if constexpr (std::is_same_v<T, const char*>) {
        switch (kind) {
        case Hostile::Null: return nullptr;
        case Hostile::LongName: return context.LongName();
        default: return context.Name(parameter);
        }
    } else if constexpr (std::is_pointer_v<T>) {
        return kind == Hostile::Null ? nullptr : static_cast<T>(context.Scratch());
    } else if constexpr (std::is_floating_point_v<T>) {
        switch (kind) {
        case Hostile::NaN: return std::numeric_limits<T>::quiet_NaN();
        case Hostile::PlusInfinity: return std::numeric_limits<T>::infinity();
        case Hostile::MinusInfinity: return -std::numeric_limits<T>::infinity();
        case Hostile::HugeNegative: return -std::numeric_limits<T>::max();
        default: return 1.0;
        }
    } else {
        switch (kind) {
        case Hostile::MinusOne: return static_cast<T>(-1);
        case Hostile::Sixteen: return static_cast<T>(16);
        case Hostile::ThirtyTwo: return static_cast<T>(32);
        case Hostile::Thousand: return static_cast<T>(1000);
        case Hostile::Lowest: return std::numeric_limits<T>::lowest();
        case Hostile::Highest: return std::numeric_limits<T>::max();
        default: return static_cast<T>(BaselineInteger(parameter));
        }
    }
}

// One case: argument `argument` (-1: none) takes the hostile value `kind`.
struct SweepCase {
    int argument;
    Hostile kind;
    bool pointer;  // the argument is a pointer
};

// What a call returned: its result (a handle as 1 or 0, nothing as 0) and the thread's last error.
struct CallOutcome {
    long long result;
    uint32_t lastError;
};

template <class R, class... A>
std::vector<SweepCase> CasesOf(R (*)(A...), [[maybe_unused]] const std::vector<std::string>& names)
{
    std::vector<SweepCase> cases{{-1, Hostile::None, false}};
    [[maybe_unused]] int index = 0;  // unused by an export without parameters
    (
        [&] {
            for (Hostile kind : HostileKinds<A>(names.at(static_cast<size_t>(index))))
                cases.push_back({index, kind, std::is_pointer_v<A>});
            ++index;
        }(),
        ...);
    return cases;
}

template <class R, class... A, size_t... I>
R CallWith(R (*f)(A...), const std::vector<std::string>& names, const SweepCase& c, CallContext& context,
           std::index_sequence<I...>)
{
    return f(ArgumentValue<A>(names.at(I), static_cast<int>(I) == c.argument ? c.kind : Hostile::None, context)...);
}

uint32_t LastError();

template <class R, class... A>
CallOutcome Call(R (*f)(A...), const std::vector<std::string>& names, const SweepCase& c, CallContext& context)
{
    if constexpr (std::is_void_v<R>) {
        CallWith(f, names, c, context, std::index_sequence_for<A...>{});
        return {0, LastError()};
    } else if constexpr (std::is_pointer_v<R>) {
        const R handle = CallWith(f, names, c, context, std::index_sequence_for<A...>{});
        const uint32_t error = LastError();
        context.Adopt(handle);
        return {handle != nullptr, error};
    } else {
        const R result = CallWith(f, names, c, context, std::index_sequence_for<A...>{});
        return {result, LastError()};
    }
}

}  // namespace brimlo::fuzz
