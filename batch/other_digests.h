// Checksum lists of other digests than MD5: sha1sum's, sha256sum's and their
// kin, and BSD's tagged lines of them. Told apart from lines md5sum cannot
// read, so that a list or a copied line of them is named for what it is and
// never read as MD5.
#pragma once

#include <optional>
#include <string_view>

namespace morvane::batch {

enum class OtherDigest { Sha1, Sha224, Sha256, Sha384, Sha512 };

// "SHA-256", as people call it.
std::string_view OtherDigestName(OtherDigest kind);

// The kind of digest one line of a checksum list gives, when it is one of
// these: `hex  name` or `hex *name` with as many digits as the digest has,
// `SHA256 (name) = hex` or OpenSSL's `SHA256(name)= hex` (also `SHA2-256`).
// Nothing for an MD5 line, a comment, or anything else.
std::optional<OtherDigest> OtherDigestOfLine(std::string_view line);

} // namespace morvane::batch
