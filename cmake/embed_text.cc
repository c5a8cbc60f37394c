// Build-time tool: writes a C++ source that holds the bytes of one data file and a function
// returning them as a std::string_view.
//
//   embed_text <input file> <output .cc> <namespace> <function name>
//
// The bytes are written as a brace list (not a string literal), so files of any size and any
// content compile; a zero byte follows the data but is not part of the view.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: embed_text <input> <output.cc> <namespace> <function>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed_text: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string out;
  out.reserve(bytes.size() * 5 + 512);
  std::string name = argv[1];
  name = name.substr(name.find_last_of('/') + 1);
  out += "// Generated at build time from ";
  out += name;
  out += "\n#include <cstddef>\n#include <string_view>\n\nnamespace ";
  out += argv[3];
  out += " {\nnamespace {\nconstexpr unsigned char kBytes[] = {\n";
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += "0x";
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
    out += (i % 24 == 23) ? ",\n" : ",";
  }
  out += "0};\n}  // namespace\n\nstd::string_view ";
  out += argv[4];
  out += "() {\n  return {reinterpret_cast<const char*>(kBytes), ";
  out += std::to_string(bytes.size());
  out += "};\n}\n\n}  // namespace ";
  out += argv[3];
  out += "\n";

  // Written only when changed, so that an unchanged data file rebuilds nothing after it.
  std::ifstream old(argv[2], std::ios::binary);
  if (old) {
    const std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == out) return 0;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  return file ? 0 : 1;
}
