// The driver object: one per driver image, one KavrinDevice per board.
#pragma once

#include <kit/Driver.h>

class KavrinDriver : public kit::Driver {
public:
    NTSTATUS DriverEntry(PUNICODE_STRING registryPath) override;
    NTSTATUS AddDevice(PDEVICE_OBJECT pdo) override;
    void Unload() override;

private:
    ULONG m_nUnit = 0;  // unit number of the next device
};
