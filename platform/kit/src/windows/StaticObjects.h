// The static objects of a driver module.
#pragma once

namespace kit {

// Runs the constructors the compiler listed for the module, in the order of the list's end first
// (the linker places them between the list's markers).
void ConstructStaticObjects();
// Runs the destructors the constructors registered, the last registered first.
void DestroyStaticObjects();

}  // namespace kit
