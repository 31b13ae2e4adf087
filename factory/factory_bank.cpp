// PLACEHOLDER until the factory work lands: replace this whole file.
#include "factory/factory_bank.h"
namespace lumo {
std::int32_t buildFactoryBank(ProgramRecord*, std::int32_t firstSlot) { return firstSlot; }
}  // namespace lumo
