// Conversions between analog values and the digits of the I/O nodes' analog channels.
#pragma once

class CKavrinNetioUtils {
public:
    virtual ~CKavrinNetioUtils() = default;
};

extern CKavrinNetioUtils g_NetioUtils;
