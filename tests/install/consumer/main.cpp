// Prints the digest of "abc" through the installed engine, with OpenSSL's MD5
// header included beside it as a program that uses both would: the two
// MD5_CTX types must not clash. Checks that the three agree.
#include <morvane-md5/uMd5.h>

#define OPENSSL_SUPPRESS_DEPRECATED // MD5_Init and friends, for the clash
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>

int main() {
  const char text[] = "abc";

  MD5_CTX theirs; // OpenSSL's, in the global namespace
  unsigned char expected[MD5_DIGEST_LENGTH];
  MD5_Init(&theirs);
  MD5_Update(&theirs, text, std::strlen(text));
  MD5_Final(expected, &theirs);

  morvane::MD5_CTX ours;
  morvane::Md5Digest digest{};
  morvane::MD5Init(ours);
  morvane::MD5Update(ours, text, static_cast<std::uint32_t>(std::strlen(text)));
  morvane::MD5Final(ours, digest);

  const morvane::Md5Digest value = morvane::Md5().Update(text).Final();
  if (std::memcmp(digest.data(), expected, digest.size()) != 0 || value != digest) {
    std::puts("the digests differ");
    return 1;
  }
  std::puts(morvane::Md5DigestToHex(value).c_str());
  return 0;
}
