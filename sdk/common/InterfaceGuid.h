// The device interface class every board's device registers. Include after <windows.h> or <wdm.h>.
#pragma once

inline constexpr GUID GUID_KAVRIN_INTERFACE = {
    0x9385F41E, 0x269C, 0x40B3, {0x83, 0xE9, 0xC6, 0x11, 0xE9, 0xFB, 0xBC, 0x7B}};
