// Handlers this driver does not carry yet: their requests are refused with ERR_NOT_BUILT, which
// the caller sees as the request's status. A handler leaves this list when its family file has it.
#include "KavrinDevice.h"

#define KAVRIN_NOT_BUILT(handler) \
    NTSTATUS KavrinDevice::WDMKVR_Api##handler(PIRP, Request& rq) { return rq.Refuse(ERR_NOT_BUILT); }

KAVRIN_NOT_BUILT(NetioPmHomeSetConfig)
KAVRIN_NOT_BUILT(NetioPmHomeGetConfig)
KAVRIN_NOT_BUILT(NetioPmHomeSetPosClrMode)
KAVRIN_NOT_BUILT(NetioPmHomeGetPosClrMode)
KAVRIN_NOT_BUILT(NetioPmHomeSetSpeedPattern)
KAVRIN_NOT_BUILT(NetioPmHomeGetSpeedPattern)
KAVRIN_NOT_BUILT(NetioPmHomeMoveStart)
KAVRIN_NOT_BUILT(NetioPmHomeMoveAllStart)
KAVRIN_NOT_BUILT(NetioPmHomeGetSuccess)
KAVRIN_NOT_BUILT(NetioPmHomeSetSuccess)
KAVRIN_NOT_BUILT(NetioPmSxSetSpeedRatio)
KAVRIN_NOT_BUILT(NetioPmSxGetSpeedRatio)
KAVRIN_NOT_BUILT(NetioPmSxGetTargetPos)
KAVRIN_NOT_BUILT(NetioPmSxSetOptIniSpeed)
KAVRIN_NOT_BUILT(NetioPmSxGetOptIniSpeed)
KAVRIN_NOT_BUILT(NetioPmSxSetOptRdpOffset)
KAVRIN_NOT_BUILT(NetioPmSxGetOptRdpOffset)
KAVRIN_NOT_BUILT(NetioPmSxSetCorrection)
KAVRIN_NOT_BUILT(NetioPmSxGetCorrection)
KAVRIN_NOT_BUILT(NetioPmSxSetOptSyncMode)
KAVRIN_NOT_BUILT(NetioPmSxGetOptSyncMode)
KAVRIN_NOT_BUILT(NetioPmSxSetOptSyncOut)
KAVRIN_NOT_BUILT(NetioPmSxGetOptSyncOut)
KAVRIN_NOT_BUILT(NetioPmOverrideSpeedSet)
KAVRIN_NOT_BUILT(NetioPmOverrideSpeedSetAll)
KAVRIN_NOT_BUILT(NetioPmOverrideMove)
KAVRIN_NOT_BUILT(NetioPmOverrideMoveTo)
KAVRIN_NOT_BUILT(NetioPmLtcIsLatched)
KAVRIN_NOT_BUILT(NetioPmLtcReadLatch)
