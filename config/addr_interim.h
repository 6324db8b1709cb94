#pragma once
// The two address helpers the configurators use, until the FidoNet address module is in
// place: the node address of an address text, and one part of it.
#include <string>
#include <string_view>

namespace ps::fido {
// The node that the address belongs to, as zone:net/node.
std::string NodeAddrStr(std::string_view text);
// One part of the address: the zone for flag 1, else the net for 2, the node for 4, the
// point for 8; -1 for none of them.
int AddrPart(std::string_view text, unsigned flags);
}  // namespace ps::fido
