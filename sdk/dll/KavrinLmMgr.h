// The library's bookkeeping of listed motion.
#pragma once

class CKavrinLmMgr {
public:
    virtual ~CKavrinLmMgr() = default;
};

extern CKavrinLmMgr g_LmMgr;
