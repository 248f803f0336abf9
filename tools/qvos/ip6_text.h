// IPv6 addresses in the text form people read: RFC 5952's canonical form.
#pragma once

#include <string>

namespace qvos {

// The 16 bytes of an IPv6 address (network order) as text: groups in lower-case hex without
// leading zeros, joined by ':'; the longest run of two or more zero groups (the first of equal
// runs) written as "::"; an IPv4-mapped address (::ffff:0:0/96) as "::ffff:" and a dotted quad.
std::string Ip6Text(const unsigned char bytes[16]);

} // namespace qvos
