#pragma once
// The node address of a FidoNet address text, as the wizard fills the boss addresses with
// it. A stand-in with the same interface as the address module's, until that lands.
#include <string>
#include <string_view>

namespace ps::fido {

// The text of the node that the address belongs to, always zone:net/node.
std::string NodeAddrStr(std::string_view text);

}  // namespace ps::fido
