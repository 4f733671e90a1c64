// Handlers this driver does not carry yet: their requests are refused with ERR_NOT_BUILT, which
// the caller sees as the request's status. A handler leaves this list when its family file has it.
#include "KavrinDevice.h"

#define KAVRIN_NOT_BUILT(handler) \
    NTSTATUS KavrinDevice::WDMKVR_Api##handler(PIRP, Request& rq) { return rq.Refuse(ERR_NOT_BUILT); }

KAVRIN_NOT_BUILT(NetioPmMxMoveStart)
KAVRIN_NOT_BUILT(NetioPmMxMoveToStart)
KAVRIN_NOT_BUILT(NetioPmMxVMoveStart)
KAVRIN_NOT_BUILT(NetioPmMxStop)
KAVRIN_NOT_BUILT(NetioPmMxStopEmg)
KAVRIN_NOT_BUILT(NetioPmIxMapAxes)
KAVRIN_NOT_BUILT(NetioPmIxUnMapAxes)
KAVRIN_NOT_BUILT(NetioPmIxSetVelCorrMode)
KAVRIN_NOT_BUILT(NetioPmIxGetVelCorrMode)
KAVRIN_NOT_BUILT(NetioPmIxSetSpeedPattern)
KAVRIN_NOT_BUILT(NetioPmIxGetSpeedPattern)
KAVRIN_NOT_BUILT(NetioPmIxLineStart)
KAVRIN_NOT_BUILT(NetioPmIxLineToStart)
KAVRIN_NOT_BUILT(NetioPmIxArcAStart)
KAVRIN_NOT_BUILT(NetioPmIxArcAToStart)
KAVRIN_NOT_BUILT(NetioPmIxArcPStart)
KAVRIN_NOT_BUILT(NetioPmIxArcPToStart)
KAVRIN_NOT_BUILT(NetioPmIxArc3PStart)
KAVRIN_NOT_BUILT(NetioPmIxArc3PToStart)
KAVRIN_NOT_BUILT(NetioPmIxStop)
KAVRIN_NOT_BUILT(NetioPmIxStopEmg)
