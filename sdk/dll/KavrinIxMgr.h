// The per-process table of bound interpolation maps, by device index.
#pragma once

class CKavrinIxMgr {
public:
    virtual ~CKavrinIxMgr() = default;
};

extern CKavrinIxMgr g_IxMgr;
