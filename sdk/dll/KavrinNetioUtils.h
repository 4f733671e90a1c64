// Conversions between analog values and the digits of the I/O nodes' analog channels. Input digits
// are 13-bit, 4096 standing for zero of a bipolar range; output digits are signed 16-bit.
#pragma once

class CKavrinNetioUtils {
public:
    virtual ~CKavrinNetioUtils() = default;

    // -10 V .. 10 V onto -32767 .. 32767, truncated; beyond the range, its end. Returns 1.
    int VoltToDigit(double volts, int* digit);
    // 4 mA .. 20 mA onto 0 .. 32767, truncated; beyond the range, its end. Returns 1.
    int CurrentToDigit(double milliamperes, int* digit);
    // Range types 0-2: +-10 V, +-5 V, +-2.5 V; 3: 0-10 V. Returns 1, or 0 with nothing written for
    // a range type the driver never reports.
    int DigitToVolt(int digit, double* volts, int rangeType);
    // Range type 3 only (a current input): 0-20 mA. Returns 0 with nothing written for the others.
    int DigitToCurrent(int digit, double* milliamperes, int rangeType);
};

extern CKavrinNetioUtils g_NetioUtils;
