// The driver class kit.
#pragma once

#include "kit/DeferredCall.h"
#include "kit/Driver.h"
#include "kit/Event.h"
#include "kit/Guarded.h"
#include "kit/InterlockedList.h"
#include "kit/Interrupt.h"
#include "kit/Irp.h"
#include "kit/IrpQueue.h"
#include "kit/LowerDevice.h"
#include "kit/PnpDevice.h"
#include "kit/Ranges.h"
#include "kit/SpinLock.h"
#include "kit/Trace.h"
