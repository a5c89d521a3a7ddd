/*
 * Tells from a stub's header bytes whether it is a Windows program, and warns when an output named
 * ".exe" would be built on one that is not. WarnExeName prints what ExeNameWarning returns, and
 * that in turn relies on IsWindowsProgram. The stub is read through its own open file if it has
 * one, otherwise by opening its path.
 */
#include "tools/patch/stub_program.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/utf8.h"

namespace {

// Where a Windows program's header names the offset of its "PE\0\0" signature.
constexpr uint32_t kSignatureOffsetField = 0x3C;

// `count` bytes at `offset` of the stub, through its own file when it has one; false when they
// cannot all be read.
bool ReadStubBytes(CFile& file, const StubSource& stub, uint64_t offset, uint8_t* bytes,
                   uint32_t count) {
  // The limit is the stub's length and not the file's, because a file can go on after the stub.
  // `offset` comes from a 32-bit field at most, so the 64-bit sum cannot wrap.
  if (offset + count > stub.length) return false;
  file.Seek(static_cast<int64_t>(offset), CFile::kBegin);
  return file.Read(bytes, count) == count;
}

bool EndsInExe(const std::string& out) {
  // Without this test size() - 4 would wrap for a shorter name, and substr would throw.
  if (out.size() < 4) return false;
  std::string end = out.substr(out.size() - 4);
  // std::tolower is undefined for negative values other than EOF, so each char is passed as
  // unsigned; UTF-8 names can hold such bytes.
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".exe";
}

}  // namespace

bool IsWindowsProgram(FileSystem& files, const StubSource& stub) {
  // Declared out here because `file` may point to it until the function returns.
  CFile own;
  CFile* file = stub.file;
  if (!file) {
    CFileException error;
    if (!own.Open(files, Utf8ToWide(stub.path).c_str(), CFile::kModeRead | CFile::kShareDenyNone,
                  &error))
      return false;
    file = &own;
  }
  uint8_t header[kSignatureOffsetField + 4];
  if (!ReadStubBytes(*file, stub, 0, header, sizeof header) || header[0] != 'M' || header[1] != 'Z')
    return false;
  // The field is little-endian: bytes 80 00 00 00 give 0x80. The top byte is cast first, since
  // shifting an int of 0x80 or more by 24 would reach the sign bit.
  uint32_t at = header[kSignatureOffsetField] | header[kSignatureOffsetField + 1] << 8 |
                header[kSignatureOffsetField + 2] << 16 |
                static_cast<uint32_t>(header[kSignatureOffsetField + 3]) << 24;
  uint8_t signature[4];
  return ReadStubBytes(*file, stub, at, signature, sizeof signature) &&
         std::memcmp(signature, "PE\0\0", 4) == 0;
}

std::string ExeNameWarning(FileSystem& files, const std::string& out, const StubSource& stub) {
  // The name is tested first, so the stub is not opened for other names. A stub that cannot be
  // opened counts as not being a Windows program.
  if (!EndsInExe(out) || IsWindowsProgram(files, stub)) return "";
  return out +
         " is named as a Windows program, but its patcher is not one: a player on Windows cannot "
         "run it; make the patch for players with --stub and the Windows patcher, linkpatch.exe";
}

void WarnExeName(FileSystem& files, const std::string& out, const StubSource& stub) {
  std::string warning = ExeNameWarning(files, out, stub);
  if (!warning.empty()) std::fprintf(stderr, "linkpatch-tool: warning: %s\n", warning.c_str());
}
