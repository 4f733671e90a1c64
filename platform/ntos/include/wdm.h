// Kernel-mode types and routines of the stand-in kernel, as a WDM driver sees them. Only what our
// drivers and the driver kit use. Structured exceptions are C++ exceptions (see NtStatusException).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Gives each routine C linkage and default visibility, so its unmangled name stays exported from
// this shared object even in hidden-by-default builds, and the driver module binds to it by name.
#define NTKERNELAPI extern "C" __attribute__((visibility("default")))
#define NTAPI
#define IN
#define OUT
#define OPTIONAL

// ---------------------------------------------------------------------------------------------
// Basic types (LLP64 as on 64-bit Windows: LONG and ULONG are 32-bit)

typedef void VOID;
typedef void* PVOID;
typedef const void* PCVOID;
typedef char CHAR, CCHAR;
typedef unsigned char UCHAR;
typedef short SHORT, CSHORT;
typedef unsigned short USHORT;
typedef int INT;
typedef unsigned int UINT;
// LONG and ULONG are fixed at 32 bits rather than long, which is 64 bits on LP64 systems. Struct
// layouts, CTL_CODE values and status constants then match 64-bit Windows.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG, LONG64;
typedef uint64_t ULONGLONG, ULONG64;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// SIZE_T and KAFFINITY are pointer-wide, 64 bits on a 64-bit build, so an affinity mask holds one
// bit per processor up to 64.
typedef ULONG_PTR SIZE_T, KAFFINITY;
// BOOLEAN is one byte, so storing a wider int truncates it: 256 stored as BOOLEAN is 0. Turn a
// condition into 0 or 1 with != 0 before assigning it.
typedef UCHAR BOOLEAN;
// wchar_t's width is the compiler's, 4 bytes on Linux and 2 on Windows. UNICODE_STRING byte counts
// must therefore use sizeof(WCHAR), not a literal 2.
typedef wchar_t WCHAR;

typedef CHAR *PCHAR, *PSTR;
typedef const CHAR *PCSTR, *PCSZ;
typedef WCHAR *PWCH, *PWSTR;
typedef const WCHAR *PCWSTR;
typedef UCHAR* PUCHAR;
typedef USHORT* PUSHORT;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef BOOLEAN* PBOOLEAN;
typedef SIZE_T* PSIZE_T;
typedef ULONG_PTR* PULONG_PTR;

// Signed, so NT_SUCCESS can test the sign: every code with the top bit set is negative and counts
// as a failure.
typedef LONG NTSTATUS;
// KIRQL holds the levels defined below, from PASSIVE_LEVEL 0 up to HIGH_LEVEL 15.
typedef UCHAR KIRQL, *PKIRQL;
typedef LONG KPRIORITY;
typedef CCHAR KPROCESSOR_MODE;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef ULONG ACCESS_MASK;
typedef ULONG DEVICE_TYPE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
// Applies only when no earlier header defined NULL. Then NULL is nullptr, which converts to
// pointers but not to integers, so it cannot stand for a numeric zero.
#define NULL nullptr
#endif

// The anonymous struct and u name the same two halves of QuadPart. With the low part first on a
// little-endian machine, QuadPart 0x100000002 reads as LowPart 2 and HighPart 1.
typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    };
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

// Buffer need not be NUL-terminated. The character count is Length / sizeof(WCHAR), and
// MaximumLength bounds what appends may write.
typedef struct _UNICODE_STRING {
    USHORT Length;         // bytes, without a terminator
    USHORT MaximumLength;  // bytes
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID;
#endif
typedef const GUID* LPCGUID;
typedef const GUID& REFGUID;

#ifndef DEFINE_GUID
// An inline constexpr variable: every translation unit that includes the definition shares the one
// object, so no separate definition or duplicate symbol arises at link time.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    // Comparing bytes equals comparing fields, because the 4+2+2+8 bytes of GUID leave no padding.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// A circular list through a head sentinel; an empty head points to itself both ways. Entries sit
// inside records, and CONTAINING_RECORD recovers the record from an entry.
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

// ---------------------------------------------------------------------------------------------
// Status codes

#define STATUS_SUCCESS                  ((NTSTATUS)0x00000000L)
// Equals STATUS_SUCCESS. A wait on several objects reports the satisfied one as STATUS_WAIT_0 plus
// its index, so STATUS_WAIT_1 means the second.
#define STATUS_WAIT_0                   ((NTSTATUS)0x00000000L)
#define STATUS_WAIT_1                   ((NTSTATUS)0x00000001L)
#define STATUS_ALERTED                  ((NTSTATUS)0x00000101L)
#define STATUS_TIMEOUT                  ((NTSTATUS)0x00000102L)
// NT_SUCCESS counts this as success, so a caller must test for it before taking the result as
// final; the IRP then completes later.
#define STATUS_PENDING                  ((NTSTATUS)0x00000103L)
#define STATUS_OBJECT_NAME_EXISTS       ((NTSTATUS)0x40000000L)
// From here the severity bits are 2 (warning), then 3 (error). Both have the sign bit set, so
// NT_SUCCESS is false even for STATUS_BUFFER_OVERFLOW, a warning.
#define STATUS_DATATYPE_MISALIGNMENT    ((NTSTATUS)0x80000002L)
#define STATUS_BUFFER_OVERFLOW          ((NTSTATUS)0x80000005L)
#define STATUS_UNSUCCESSFUL             ((NTSTATUS)0xC0000001L)
#define STATUS_NOT_IMPLEMENTED          ((NTSTATUS)0xC0000002L)
#define STATUS_ACCESS_VIOLATION         ((NTSTATUS)0xC0000005L)
#define STATUS_INVALID_HANDLE           ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER        ((NTSTATUS)0xC000000DL)
#define STATUS_NO_SUCH_DEVICE           ((NTSTATUS)0xC000000EL)
#define STATUS_INVALID_DEVICE_REQUEST   ((NTSTATUS)0xC0000010L)
#define STATUS_MORE_PROCESSING_REQUIRED ((NTSTATUS)0xC0000016L)
#define STATUS_ACCESS_DENIED            ((NTSTATUS)0xC0000022L)
#define STATUS_BUFFER_TOO_SMALL         ((NTSTATUS)0xC0000023L)
#define STATUS_OBJECT_TYPE_MISMATCH     ((NTSTATUS)0xC0000024L)
#define STATUS_OBJECT_NAME_INVALID      ((NTSTATUS)0xC0000033L)
#define STATUS_OBJECT_NAME_NOT_FOUND    ((NTSTATUS)0xC0000034L)
#define STATUS_OBJECT_NAME_COLLISION    ((NTSTATUS)0xC0000035L)
#define STATUS_DELETE_PENDING           ((NTSTATUS)0xC0000056L)
#define STATUS_INSUFFICIENT_RESOURCES   ((NTSTATUS)0xC000009AL)
#define STATUS_DEVICE_NOT_CONNECTED     ((NTSTATUS)0xC000009DL)
#define STATUS_DEVICE_NOT_READY         ((NTSTATUS)0xC00000A3L)
#define STATUS_NOT_SUPPORTED            ((NTSTATUS)0xC00000BBL)
#define STATUS_CANCELLED                ((NTSTATUS)0xC0000120L)
#define STATUS_INVALID_DEVICE_STATE     ((NTSTATUS)0xC0000184L)

// E.g. STATUS_PENDING 0x103 and STATUS_OBJECT_NAME_EXISTS 0x40000000 are non-negative and succeed;
// 0x80000005 as a LONG is negative and fails.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)
// These three read the top two bits: 0x40000000 >> 30 is 1 (information), 0x80000005 gives 2 and
// 0xC0000001 gives 3. Success codes give 0 and match none of them.
#define NT_INFORMATION(Status) ((((ULONG)(Status)) >> 30) == 1)
#define NT_WARNING(Status) ((((ULONG)(Status)) >> 30) == 2)
#define NT_ERROR(Status) ((((ULONG)(Status)) >> 30) == 3)

// ---------------------------------------------------------------------------------------------
// Helpers and constants

#define UNREFERENCED_PARAMETER(P) ((void)(P))
// Expands to nothing that evaluates its argument, so side effects written inside ASSERT never
// happen.
#define ASSERT(exp) ((void)0)
#define PAGED_CODE() ((void)0)
#define ARGUMENT_PRESENT(p) ((p) != NULL)
#define FIELD_OFFSET(type, field) offsetof(type, field)
// Subtracts the field's offset from its address: a field at offset 16 found at 0x1010 yields the
// record at 0x1000.
#define CONTAINING_RECORD(address, type, field) \
    ((type*)((PCHAR)(address) - offsetof(type, field)))
// Meaningful only on a real array; on a pointer it divides the pointer's size by the element's.
#define RTL_NUMBER_OF(a) (sizeof(a) / sizeof((a)[0]))

// A plain copy, except that a copy touching a range probed for a session client reaches that
// client's memory (the kernel runs in another process than its callers here).
#define RtlCopyMemory(d, s, n) RtlCopyClientMemory((d), (s), (n))
// Unlike a plain copy, memmove allows source and destination to overlap.
#define RtlMoveMemory(d, s, n) std::memmove((d), (s), (n))
// Note the argument order: length before fill byte, the reverse of memset's.
#define RtlFillMemory(d, n, f) std::memset((d), (f), (n))
#define RtlZeroMemory(d, n) std::memset((d), 0, (n))
#define RtlEqualMemory(a, b, n) (std::memcmp((a), (b), (n)) == 0)

// PAGE_SIZE is 1 << PAGE_SHIFT; an address's page start is that address with its low 12 bits
// cleared.
#define PAGE_SIZE 4096
#define PAGE_SHIFT 12

// Machine.h reports a wait at DISPATCH_LEVEL as a rule violation, so waits belong below that
// level.
#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define CLOCK_LEVEL 13
#define HIGH_LEVEL 15

// KernelMode is 0 and UserMode is 1; both fit KPROCESSOR_MODE's single char.
enum _MODE { KernelMode, UserMode, MaximumMode };
typedef enum _KWAIT_REASON { Executive = 0, UserRequest = 6 } KWAIT_REASON;
// A notification event stays signalled until cleared and releases every waiter. A synchronization
// event releases one waiter and resets itself. An event's DISPATCHER_HEADER.Type holds this value.
typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;
// The enumerators keep the Windows values, so NonPagedPoolNx is 512 rather than the number after
// PagedPool.
typedef enum _POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 } POOL_TYPE;
typedef enum _MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 } MEMORY_CACHING_TYPE;
typedef enum _MM_PAGE_PRIORITY {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32
} MM_PAGE_PRIORITY;
// The card raises a level line (HwDevice.h), which is what LevelSensitive describes.
typedef enum _KINTERRUPT_MODE { LevelSensitive, Latched } KINTERRUPT_MODE;
typedef enum _INTERFACE_TYPE { Internal = 0, Isa = 1, PCIBus = 5 } INTERFACE_TYPE;

#define IO_NO_INCREMENT 0
#define EVENT_INCREMENT 1
#define IO_SERIAL_INCREMENT 2
#define LOW_REALTIME_PRIORITY 16

#define SYNCHRONIZE 0x00100000L
#define GENERIC_ALL 0x10000000L
#define THREAD_ALL_ACCESS 0x001FFFFFL
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_KERNEL_HANDLE 0x00000200L

// ---------------------------------------------------------------------------------------------
// Dispatcher objects, spin locks, DPCs

typedef struct _DISPATCHER_HEADER {
    UCHAR Type;  // event: its EVENT_TYPE; thread: 6; process: 3
    UCHAR Reserved[3];
    LONG SignalState;
} DISPATCHER_HEADER;

// Only a header. An event must be set up with KeInitializeEvent before any wait or set touches it,
// and its storage must outlive every waiter.
typedef struct _KEVENT {
    DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KTHREAD {
    DISPATCHER_HEADER Header;
} KTHREAD, *PKTHREAD, *PRKTHREAD;
// PETHREAD and PKTHREAD name the same structure here, so thread pointers pass between Ps and Ke
// routines without a cast; PEPROCESS and PKPROCESS likewise.
typedef struct _KTHREAD *PETHREAD;

typedef struct _KPROCESS {
    DISPATCHER_HEADER Header;
} KPROCESS, *PKPROCESS, *PRKPROCESS;
typedef struct _KPROCESS *PEPROCESS;

// A pointer-wide integer that the lock routines operate on; KeInitializeSpinLock prepares it
// before first use.
typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;

struct _KDPC;
typedef VOID KDEFERRED_ROUTINE(struct _KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                               PVOID SystemArgument2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

// A DPC object the driver owns and sets up with KeInitializeDpc. Its storage must stay put while
// it is queued, which DpcData shows.
typedef struct _KDPC {
    UCHAR Type;
    UCHAR Importance;
    USHORT Number;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    PVOID DpcData;  // non-null while queued
} KDPC, *PKDPC, *PRKDPC;

typedef struct _KINTERRUPT* PKINTERRUPT;
// Returns TRUE when its device raised the interrupt, and FALSE to leave the interrupt to other
// routines sharing the vector.
typedef BOOLEAN KSERVICE_ROUTINE(struct _KINTERRUPT* Interrupt, PVOID ServiceContext);
typedef KSERVICE_ROUTINE* PKSERVICE_ROUTINE;
typedef BOOLEAN KSYNCHRONIZE_ROUTINE(PVOID SynchronizeContext);
typedef KSYNCHRONIZE_ROUTINE* PKSYNCHRONIZE_ROUTINE;
typedef VOID KSTART_ROUTINE(PVOID StartContext);
typedef KSTART_ROUTINE* PKSTART_ROUTINE;

// ---------------------------------------------------------------------------------------------
// Objects, handles, processes

typedef struct _OBJECT_TYPE* POBJECT_TYPE;

typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

// Wrapped in do/while(0), so the macro is one statement even after an unbraced if. Its argument
// order (name, attributes, root) differs from the field order.
#define InitializeObjectAttributes(p, n, a, r, s) \
    do {                                          \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);  \
        (p)->RootDirectory = (r);                 \
        (p)->Attributes = (a);                    \
        (p)->ObjectName = (n);                    \
        (p)->SecurityDescriptor = (s);            \
        (p)->SecurityQualityOfService = NULL;     \
    } while (0)

typedef struct _CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

// ---------------------------------------------------------------------------------------------
// Resources

#define CmResourceTypeNull 0
#define CmResourceTypePort 1
#define CmResourceTypeInterrupt 2
#define CmResourceTypeMemory 3

#define CmResourceShareDeviceExclusive 1
#define CmResourceShareShared 3

#define CM_RESOURCE_PORT_IO 0x0001
#define CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE 0x0000
#define CM_RESOURCE_INTERRUPT_LATCHED 0x0001
#define CM_RESOURCE_MEMORY_READ_WRITE 0x0000

// Type, a CmResourceType value, decides which union member holds the data. Generic has the same
// layout as Port and Memory, so start and length read alike through it.
typedef struct _CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Generic;
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Port;
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
        struct {
            ULONG Level;
            ULONG Vector;
            KAFFINITY Affinity;
        } Interrupt;
    } u;
} CM_PARTIAL_RESOURCE_DESCRIPTOR, *PCM_PARTIAL_RESOURCE_DESCRIPTOR;

// Lists hold Count descriptors. The array is declared with room for any list the PnP manager builds
// (rather than one element that code indexes past), so indexing it stays defined for the compiler.
#define CM_MAX_PARTIAL_DESCRIPTORS 16

typedef struct _CM_PARTIAL_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    ULONG Count;
    // Count must stay within the 16 declared entries.
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[CM_MAX_PARTIAL_DESCRIPTORS];
} CM_PARTIAL_RESOURCE_LIST, *PCM_PARTIAL_RESOURCE_LIST;

typedef struct _CM_FULL_RESOURCE_DESCRIPTOR {
    INTERFACE_TYPE InterfaceType;
    ULONG BusNumber;
    CM_PARTIAL_RESOURCE_LIST PartialResourceList;
} CM_FULL_RESOURCE_DESCRIPTOR, *PCM_FULL_RESOURCE_DESCRIPTOR;

typedef struct _CM_RESOURCE_LIST {
    ULONG Count;
    // Declared with one full descriptor, so only List[0] lies inside the array.
    CM_FULL_RESOURCE_DESCRIPTOR List[1];
} CM_RESOURCE_LIST, *PCM_RESOURCE_LIST;

// ---------------------------------------------------------------------------------------------
// Power

typedef enum _SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown,
    PowerSystemMaximum
} SYSTEM_POWER_STATE;

// D0 is 1 through D3 at 4, the numbering SetDevicePower in Machine.h takes.
typedef enum _DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
    PowerDeviceMaximum
} DEVICE_POWER_STATE;

// Which member is valid depends on the Power.Type of the stack location carrying it.
typedef union _POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
} POWER_STATE;

typedef enum _POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState } POWER_STATE_TYPE;

typedef enum _POWER_ACTION {
    PowerActionNone = 0,
    PowerActionReserved,
    PowerActionSleep,
    PowerActionHibernate,
    PowerActionShutdown,
    PowerActionShutdownReset,
    PowerActionShutdownOff,
    PowerActionWarmEject
} POWER_ACTION;

// ---------------------------------------------------------------------------------------------
// Driver, device, file objects, IRPs

#define IRP_MJ_CREATE                   0x00
#define IRP_MJ_CLOSE                    0x02
#define IRP_MJ_READ                     0x03
#define IRP_MJ_WRITE                    0x04
#define IRP_MJ_FLUSH_BUFFERS            0x09
#define IRP_MJ_DEVICE_CONTROL           0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL  0x0f
#define IRP_MJ_SHUTDOWN                 0x10
#define IRP_MJ_CLEANUP                  0x12
#define IRP_MJ_POWER                    0x16
#define IRP_MJ_SYSTEM_CONTROL           0x17
#define IRP_MJ_PNP                      0x1b
// MajorFunction has IRP_MJ_MAXIMUM_FUNCTION + 1 = 28 slots, indexed by the codes above.
#define IRP_MJ_MAXIMUM_FUNCTION         0x1b

// PnP and power minor codes overlap: IRP_MN_START_DEVICE and IRP_MN_WAIT_WAKE are both 0. A minor
// code therefore means something only together with its major code.
#define IRP_MN_START_DEVICE             0x00
#define IRP_MN_QUERY_REMOVE_DEVICE      0x01
#define IRP_MN_REMOVE_DEVICE            0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE     0x03
#define IRP_MN_STOP_DEVICE              0x04
#define IRP_MN_QUERY_STOP_DEVICE        0x05
#define IRP_MN_CANCEL_STOP_DEVICE       0x06
#define IRP_MN_QUERY_DEVICE_RELATIONS   0x07
#define IRP_MN_QUERY_CAPABILITIES       0x09
#define IRP_MN_SURPRISE_REMOVAL         0x17

#define IRP_MN_WAIT_WAKE                0x00
#define IRP_MN_POWER_SEQUENCE           0x01
#define IRP_MN_SET_POWER                0x02
#define IRP_MN_QUERY_POWER              0x03

// Bits of IO_STACK_LOCATION.Control: SL_PENDING_RETURNED comes from IoMarkIrpPending, the
// SL_INVOKE_ON bits from IoSetCompletionRoutine.
#define SL_PENDING_RETURNED  0x01
#define SL_INVOKE_ON_CANCEL  0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR   0x80

#define DO_BUFFERED_IO          0x00000004
#define DO_EXCLUSIVE            0x00000008
#define DO_DIRECT_IO            0x00000010
// Set while a device is being set up; a WDM driver clears it at the end of AddDevice, before the
// device takes requests.
#define DO_DEVICE_INITIALIZING  0x00000080
#define DO_POWER_PAGABLE        0x00002000

#define FILE_DEVICE_UNKNOWN       0x00000022
#define FILE_DEVICE_BUS_EXTENDER  0x0000002a
#define FILE_DEVICE_SECURE_OPEN   0x00000100

#ifndef CTL_CODE
// Device type sits in bits 16 and up, access in bits 14-15, function in bits 2-13 and method in
// bits 0-1. E.g. CTL_CODE(0x22, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS) is 0x220000 | 0x2000 =
// 0x222000, and code & 3 recovers the method.
#define CTL_CODE(DeviceType, Function, Method, Access) \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
// Defined only together with CTL_CODE, so a header that brings its own CTL_CODE must also bring
// these constants.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
#endif

struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
struct _IRP;
struct _FILE_OBJECT;
struct _MDL;

typedef struct _DEVICE_OBJECT* PDEVICE_OBJECT;
typedef struct _DRIVER_OBJECT* PDRIVER_OBJECT;
typedef struct _IRP* PIRP;
typedef struct _FILE_OBJECT* PFILE_OBJECT;

// Routine types, so a driver can write e.g. DRIVER_DISPATCH MyDispatch; and have the compiler
// check the signature.
typedef NTSTATUS DRIVER_INITIALIZE(struct _DRIVER_OBJECT* DriverObject, PUNICODE_STRING RegistryPath);
typedef DRIVER_INITIALIZE* PDRIVER_INITIALIZE;
typedef NTSTATUS DRIVER_ADD_DEVICE(struct _DRIVER_OBJECT* DriverObject,
                                   struct _DEVICE_OBJECT* PhysicalDeviceObject);
typedef DRIVER_ADD_DEVICE* PDRIVER_ADD_DEVICE;
typedef VOID DRIVER_UNLOAD(struct _DRIVER_OBJECT* DriverObject);
typedef DRIVER_UNLOAD* PDRIVER_UNLOAD;
typedef NTSTATUS DRIVER_DISPATCH(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp);
typedef DRIVER_DISPATCH* PDRIVER_DISPATCH;
typedef VOID DRIVER_STARTIO(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp);
typedef DRIVER_STARTIO* PDRIVER_STARTIO;
typedef VOID DRIVER_CANCEL(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp);
typedef DRIVER_CANCEL* PDRIVER_CANCEL;
typedef NTSTATUS IO_COMPLETION_ROUTINE(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp, PVOID Context);
typedef IO_COMPLETION_ROUTINE* PIO_COMPLETION_ROUTINE;

typedef struct _DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    struct _DRIVER_OBJECT* DriverObject;
    struct _DEVICE_OBJECT* NextDevice;      // next device of the same driver
    struct _DEVICE_OBJECT* AttachedDevice;  // the device attached on top of this one
    struct _IRP* CurrentIrp;
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;  // zero-filled, aligned for any type
    DEVICE_TYPE DeviceType;
    // IRPs sent to this device need at least this many stack locations.
    CCHAR StackSize;
    ULONG AlignmentRequirement;
    PVOID DeviceObjectExtension;  // kernel-private
} DEVICE_OBJECT;

typedef struct _DRIVER_EXTENSION {
    struct _DRIVER_OBJECT* DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
    ULONG Count;
    UNICODE_STRING ServiceKeyName;
} DRIVER_EXTENSION, *PDRIVER_EXTENSION;

typedef struct _DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject;  // the driver's devices, linked by NextDevice
    ULONG Flags;
    PVOID DriverStart;
    ULONG DriverSize;
    PDRIVER_EXTENSION DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_STARTIO DriverStartIo;
    PDRIVER_UNLOAD DriverUnload;
    // Indexed by IRP_MJ_ code.
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT;

typedef struct _FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject;
    // Per-open storage for the driver; there is one file object per successful open (UserIo.h).
    PVOID FsContext;
    PVOID FsContext2;
    UNICODE_STRING FileName;
    ULONG Flags;
} FILE_OBJECT;

typedef struct _IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    // After a device control, min(Information, output length) bytes go back to the caller unless
    // Status is an error (UserIo.h).
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

// Which Parameters member is valid depends on MajorFunction, and for PnP and power also on
// MinorFunction.
typedef struct _IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            PVOID SecurityContext;
            ULONG Options;
            USHORT FileAttributes;
            USHORT ShareAccess;
            ULONG EaLength;
        } Create;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            // For METHOD_BUFFERED both lengths refer to the one system buffer of max(input,
            // output) bytes, which holds the input on entry.
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            // The card's resources for IRP_MN_START_DEVICE, built from its HwResources
            // (Machine.h).
            PCM_RESOURCE_LIST AllocatedResources;
            PCM_RESOURCE_LIST AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            POWER_ACTION ShutdownType;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    // The device and file object this location's request is for.
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    // Set on the location below by IoSetCompletionRoutine. It runs when the IRP completes,
    // according to the SL_INVOKE_ON bits in Control.
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

// The stack locations follow the IRP in memory; the first driver called uses the last one.
typedef struct _IRP {
    CSHORT Type;
    USHORT Size;
    struct _MDL* MdlAddress;
    ULONG Flags;
    union {
        struct _IRP* MasterIrp;
        LONG IrpCount;
        // For buffered I/O this is the system buffer: input on entry, output written in place.
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CHAR StackCount;
    // CurrentLocation and CurrentStackLocation move together; IoSkipCurrentIrpStackLocation
    // advances both.
    CHAR CurrentLocation;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    // Read and written through IoSetCancelRoutine, which swaps it atomically.
    PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    union {
        struct {
            // Four pointer slots for the driver that currently owns the IRP, e.g. while it sits in
            // that driver's own queue.
            PVOID DriverContext[4];
            PETHREAD Thread;
            // Links a pending IRP into a driver's LIST_ENTRY queue; CONTAINING_RECORD(entry, IRP,
            // Tail.Overlay.ListEntry) gets the IRP back.
            LIST_ENTRY ListEntry;
            struct _IO_STACK_LOCATION* CurrentStackLocation;
            PFILE_OBJECT OriginalFileObject;
        } Overlay;
    } Tail;
    PVOID IoManagerRequest;  // kernel-private
} IRP;

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp)
{
    return Irp->Tail.Overlay.CurrentStackLocation;
}

// Stack locations are used from the end toward the start, so the next lower driver's location sits
// one element before the current one.
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp)
{
    return Irp->Tail.Overlay.CurrentStackLocation - 1;
}

// Moves one location toward the end, so IoGetNextIrpStackLocation then returns this driver's own
// location. The lower driver receives the same parameters without a copy.
inline VOID IoSkipCurrentIrpStackLocation(PIRP Irp)
{
    Irp->CurrentLocation++;
    Irp->Tail.Overlay.CurrentStackLocation++;
}

inline VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    // Copies everything before CompletionRoutine, from MajorFunction through FileObject,
    // Parameters included. The lower location's own completion routine and context are left
    // untouched.
    std::memcpy(next, IoGetCurrentIrpStackLocation(Irp), offsetof(IO_STACK_LOCATION, CompletionRoutine));
    // Clears the pending and SL_INVOKE_ON bits copied from this level so they do not carry into
    // the lower one. Call IoSetCompletionRoutine after this, or its bits are lost.
    next->Control = 0;
}

inline VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE Routine, PVOID Context,
                                   BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    next->CompletionRoutine = Routine;
    next->Context = Context;
    next->Control = 0;
    // With all three flags FALSE the routine is stored but Control stays 0.
    if (InvokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (InvokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
    if (InvokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

inline VOID IoMarkIrpPending(PIRP Irp)
{
    // Marks the current location, not the next one; a driver returning STATUS_PENDING marks the
    // IRP this way first.
    IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED;
}

inline PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine)
{
    // Returns the routine it replaced. A driver clearing the routine before it completes an IRP
    // learns from a NULL result that the cancel routine was already taken, e.g. by a cancel in
    // progress.
    return __atomic_exchange_n(&Irp->CancelRoutine, CancelRoutine, __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------------------------
// Memory descriptor lists

#define MDL_MAPPED_TO_SYSTEM_VA     0x0001
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004

typedef struct _MDL {
    struct _MDL* Next;
    CSHORT Size;
    CSHORT MdlFlags;
    PEPROCESS Process;
    PVOID MappedSystemVa;
    PVOID StartVa;  // page-aligned
    ULONG ByteCount;
    // The buffer's offset within its first page.
    ULONG ByteOffset;
} MDL, *PMDL;

inline PVOID MmGetMdlVirtualAddress(PMDL Mdl)
{
    // E.g. a buffer at 0x7f001234 has StartVa 0x7f001000 and ByteOffset 0x234, which add back to
    // 0x7f001234.
    return static_cast<PCHAR>(Mdl->StartVa) + Mdl->ByteOffset;
}

inline ULONG MmGetMdlByteCount(PMDL Mdl)
{
    return Mdl->ByteCount;
}

inline ULONG MmGetMdlByteOffset(PMDL Mdl)
{
    return Mdl->ByteOffset;
}

// ---------------------------------------------------------------------------------------------
// Structured exceptions. A kernel routine that raises (ProbeForRead, ProbeForWrite,
// MmMapLockedPagesSpecifyCache, ExRaiseStatus) throws NtStatusException; a driver guards such calls
// with the kit's guard, which runs on Windows too:
//     status = kit::Guarded([&] { ProbeForWrite(p, sizeof(ULONG), sizeof(UCHAR)); *p = v; });

class NtStatusException {
public:
    // Not derived from std::exception, so a catch of std::exception does not catch it; catch
    // NtStatusException or use the kit's guard.
    explicit NtStatusException(NTSTATUS status) : m_status(status) {}
    NTSTATUS Status() const { return m_status; }

private:
    NTSTATUS m_status;
};

// ---------------------------------------------------------------------------------------------
// Interlocked operations and barriers (compiler intrinsics on Windows)

inline LONG InterlockedIncrement(volatile LONG* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
// Increment and Decrement return the new value; Exchange, ExchangeAdd, Or and And return the value
// before the change.
inline LONG InterlockedDecrement(volatile LONG* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(volatile LONG* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedOr(volatile LONG* p, LONG v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedAnd(volatile LONG* p, LONG v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }
// Returns what *p held before the call: on success that equals comparand, and on failure the
// builtin has written the current value into comparand. A caller compares the result with its
// comparand. With *p at 5 and exchange 7, comparand 5 stores 7 and returns 5; comparand 3 leaves 5
// and returns 5, not 3.
inline LONG InterlockedCompareExchange(volatile LONG* p, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v)
{
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand)
{
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

inline VOID KeMemoryBarrier()
{
    // A full sequentially consistent fence for both the compiler and the processor.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------------------------
// Doubly linked lists

inline VOID InitializeListHead(PLIST_ENTRY head)
{
    // Needed before any insert, since the insert routines follow the head's links.
    head->Flink = head->Blink = head;
}

inline BOOLEAN IsListEmpty(const LIST_ENTRY* head)
{
    return head->Flink == head;
}

inline BOOLEAN RemoveEntryList(PLIST_ENTRY entry)
{
    PLIST_ENTRY next = entry->Flink;
    PLIST_ENTRY prev = entry->Blink;
    prev->Flink = next;
    next->Blink = prev;
    // TRUE when the list is empty afterwards, because both neighbours are then the head. The
    // removed entry's own links keep their old values, so it must not be removed or tested again.
    return next == prev;
}

inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head)
{
    // On an empty list this is the head itself; unlinking it changes nothing and the head is
    // returned, so test IsListEmpty first.
    PLIST_ENTRY entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}

inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head)
{
    // The same holds on an empty list: the head comes back.
    PLIST_ENTRY entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}

inline VOID InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    // head->Blink is the last entry, so appending takes constant time.
    PLIST_ENTRY last = head->Blink;
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}

inline VOID InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    // Together with RemoveHeadList this gives last-in, first-out order; InsertTailList gives
    // first-in, first-out.
    PLIST_ENTRY first = head->Flink;
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}

// ---------------------------------------------------------------------------------------------
// Kernel routines

// IRQL
NTKERNELAPI KIRQL KeGetCurrentIrql();
// KeRaiseIrql stores the previous level for the matching KeLowerIrql.
NTKERNELAPI VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
NTKERNELAPI VOID KeLowerIrql(KIRQL NewIrql);
NTKERNELAPI KIRQL KeRaiseIrqlToDpcLevel();

// Spin locks
NTKERNELAPI VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
// KeAcquireSpinLock raises to DISPATCH_LEVEL and returns the old IRQL for KeReleaseSpinLock. The
// AtDpcLevel pair is for callers already at DISPATCH_LEVEL. Releasing a lock that is not held is
// reported as a violation (Machine.h).
NTKERNELAPI VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
NTKERNELAPI VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
NTKERNELAPI VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
NTKERNELAPI VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);
NTKERNELAPI VOID IoAcquireCancelSpinLock(PKIRQL Irql);
NTKERNELAPI VOID IoReleaseCancelSpinLock(KIRQL Irql);
// These insert and remove under the given spin lock, so the list may be shared with code running
// at DISPATCH_LEVEL.
NTKERNELAPI PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                                    PKSPIN_LOCK Lock);
NTKERNELAPI PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                                    PKSPIN_LOCK Lock);
NTKERNELAPI PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock);

// Events and waits. Time-outs: negative = relative, positive = absolute system time, in 100 ns.
NTKERNELAPI VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
NTKERNELAPI LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
NTKERNELAPI VOID KeClearEvent(PRKEVENT Event);
NTKERNELAPI LONG KeResetEvent(PRKEVENT Event);
NTKERNELAPI LONG KeReadStateEvent(PRKEVENT Event);
// A relative 1 s time-out is -10,000,000 (100 ns units, negative for relative); a NULL time-out
// waits without limit.
NTKERNELAPI NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                           BOOLEAN Alertable, PLARGE_INTEGER Timeout);
// With WaitAny the result is STATUS_WAIT_0 plus the index of the object that ended the wait.
NTKERNELAPI NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType,
                                              KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                              BOOLEAN Alertable, PLARGE_INTEGER Timeout, PVOID WaitBlockArray);
NTKERNELAPI NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                            PLARGE_INTEGER Interval);
// Each stall also lets the card's Settle catch up (HwDevice.h), so a driver may poll a register
// across stalls.
NTKERNELAPI VOID KeStallExecutionProcessor(ULONG MicroSeconds);

// Time
NTKERNELAPI VOID KeQueryTickCount(PLARGE_INTEGER CurrentCount);
NTKERNELAPI ULONG KeQueryTimeIncrement();
NTKERNELAPI VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
NTKERNELAPI ULONGLONG KeQueryInterruptTime();

// DPCs and interrupts
NTKERNELAPI VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
NTKERNELAPI BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
NTKERNELAPI BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc);
NTKERNELAPI VOID KeFlushQueuedDpcs();
// Vector, level and affinity come from the interrupt descriptor in the start IRP's resources.
NTKERNELAPI NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine,
                                        PVOID ServiceContext, PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql,
                                        KIRQL SynchronizeIrql, KINTERRUPT_MODE InterruptMode,
                                        BOOLEAN ShareVector, KAFFINITY ProcessorEnableMask,
                                        BOOLEAN FloatingSave);
NTKERNELAPI VOID IoDisconnectInterrupt(PKINTERRUPT InterruptObject);
// Runs the routine under the interrupt's lock, so it cannot overlap the service routine, and
// returns the routine's result.
NTKERNELAPI BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                                           PVOID SynchronizeContext);
// Holds the same lock directly; release it with the IRQL this returned.
NTKERNELAPI KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt);
NTKERNELAPI VOID KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql);

// Threads, processes, objects, handles
NTKERNELAPI NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess,
                                          POBJECT_ATTRIBUTES ObjectAttributes, HANDLE ProcessHandle,
                                          PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine, PVOID StartContext);
// Does not return; a system thread ends itself with it. The thread's creator gets a handle, which
// it closes with ZwClose.
NTKERNELAPI __attribute__((noreturn)) NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus);
NTKERNELAPI PKTHREAD KeGetCurrentThread();
NTKERNELAPI PETHREAD PsGetCurrentThread();
NTKERNELAPI HANDLE PsGetCurrentThreadId();
NTKERNELAPI KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority);
NTKERNELAPI KPRIORITY KeQueryPriorityThread(PKTHREAD Thread);
NTKERNELAPI PEPROCESS PsGetCurrentProcess();
NTKERNELAPI HANDLE PsGetCurrentProcessId();
NTKERNELAPI HANDLE PsGetProcessId(PEPROCESS Process);
// With ObReferenceObjectByHandle this turns a thread handle into a pointer one can wait on. Each
// such reference needs an ObDereferenceObject.
NTKERNELAPI POBJECT_TYPE* PsThreadType;
NTKERNELAPI NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess,
                                               POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                               PVOID* Object, PVOID HandleInformation);
NTKERNELAPI VOID ObReferenceObject(PVOID Object);
// A process record stays while any driver holds a reference to it (Machine.h).
NTKERNELAPI VOID ObDereferenceObject(PVOID Object);
NTKERNELAPI NTSTATUS ZwClose(HANDLE Handle);

// Pool
NTKERNELAPI PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
// Allocations return NULL on failure, which FailPoolAllocations forces for a tag. Tags are
// multi-character constants such as 'ovaK', and blocks still allocated at unload are reported.
NTKERNELAPI PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
NTKERNELAPI VOID ExFreePoolWithTag(PVOID P, ULONG Tag);
NTKERNELAPI VOID ExFreePool(PVOID P);
// Throws NtStatusException carrying the status.
NTKERNELAPI __attribute__((noreturn)) VOID ExRaiseStatus(NTSTATUS Status);

// Device space and registers. A mapped window is reached only through the access routines.
NTKERNELAPI PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes,
                               MEMORY_CACHING_TYPE CacheType);
// Mapped windows are reached only through the READ_/WRITE_REGISTER routines, which forward to the
// card's 32-bit accesses; offsets must be 4-byte aligned.
NTKERNELAPI VOID MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);
NTKERNELAPI ULONG READ_REGISTER_ULONG(volatile ULONG* Register);
NTKERNELAPI VOID READ_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count);
NTKERNELAPI VOID WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value);
NTKERNELAPI ULONG READ_PORT_ULONG(PULONG Port);
NTKERNELAPI VOID WRITE_PORT_ULONG(PULONG Port, ULONG Value);

// MDLs, user mappings, probing
NTKERNELAPI PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer,
                               BOOLEAN ChargeQuota, PIRP Irp);
NTKERNELAPI VOID IoFreeMdl(PMDL Mdl);
NTKERNELAPI VOID MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
// Raises rather than returning NULL (see NtStatusException above). A UserMode map of an MDL lands
// in the current process, which reaches a session client's memory when that client is current.
NTKERNELAPI PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                               MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress,
                                               ULONG BugCheckOnFailure, ULONG Priority);
NTKERNELAPI VOID MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
NTKERNELAPI PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority);
NTKERNELAPI VOID ProbeForRead(const volatile VOID* Address, SIZE_T Length, ULONG Alignment);
// Both raise for a range the caller may not pass; Alignment is a power of two that the address
// must meet.
NTKERNELAPI VOID ProbeForWrite(volatile VOID* Address, SIZE_T Length, ULONG Alignment);
// Stands behind RtlCopyMemory.
NTKERNELAPI VOID RtlCopyClientMemory(PVOID Destination, const VOID* Source, SIZE_T Length);

// Devices, interfaces, IRPs
NTKERNELAPI NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                    PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                                    ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                                    PDEVICE_OBJECT* DeviceObject);
NTKERNELAPI VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
// Returns the device previously on top of the target's stack, which is the one this driver
// forwards IRPs to.
NTKERNELAPI PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice);
NTKERNELAPI VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice);
NTKERNELAPI NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName);
NTKERNELAPI NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);
// Registering fills SymbolicLinkName with a string the caller frees with RtlFreeUnicodeString. The
// interface is enumerated only after IoSetDeviceInterfaceState enables it, in registration order
// (UserIo.h).
NTKERNELAPI NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                               PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName);
NTKERNELAPI NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable);
// StackSize should be at least the target device's StackSize.
NTKERNELAPI PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
NTKERNELAPI VOID IoFreeIrp(PIRP Irp);
NTKERNELAPI NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// After this call the IRP belongs to the I/O manager, and the driver must not touch it again.
NTKERNELAPI VOID IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
NTKERNELAPI BOOLEAN IoCancelIrp(PIRP Irp);
// Power IRPs go through PoCallDriver, and PoStartNextPowerIrp lets the next power IRP start.
NTKERNELAPI NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTKERNELAPI VOID PoStartNextPowerIrp(PIRP Irp);
NTKERNELAPI POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);

// Strings and status
NTKERNELAPI VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
// Frees only strings the kernel allocated, such as a registered interface's link name.
NTKERNELAPI VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);
NTKERNELAPI VOID RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString);
NTKERNELAPI NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source);
NTKERNELAPI NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source);
NTKERNELAPI NTSTATUS RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String);
NTKERNELAPI BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                                          BOOLEAN CaseInSensitive);
NTKERNELAPI ULONG RtlNtStatusToDosError(NTSTATUS Status);

// Debug output
NTKERNELAPI ULONG DbgPrint(PCSTR Format, ...);
// Like DbgPrint, each of whose calls is kept as one entry for TakeDebugPrints (Machine.h).
NTKERNELAPI ULONG DbgPrintEx(ULONG ComponentId, ULONG Level, PCSTR Format, ...);
NTKERNELAPI ULONG vDbgPrintEx(ULONG ComponentId, ULONG Level, PCSTR Format, va_list arglist);
// Takes its arguments in double parentheses: KdPrint(("n=%d\n", n)) becomes DbgPrint("n=%d\n", n).
#define KdPrint(args) DbgPrint args
#define DPFLTR_IHVDRIVER_ID 77
#define DPFLTR_ERROR_LEVEL 0
#define DPFLTR_INFO_LEVEL 3

// Resolved by the loader in the driver module.
NTKERNELAPI DRIVER_INITIALIZE DriverEntry;
