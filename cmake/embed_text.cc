// Build-time tool: writes a C++ source that holds the bytes of one data file and a function
// returning them as a std::string_view.
//
//   embed_text <input file> <output .cc> <namespace> <function name>
//
// The bytes are written as string literals of one line each: printable ASCII as itself, every
// other byte (and the quote, the backslash and the question mark) as a three-digit octal escape,
// which no following digit can extend. A compiler reads such a literal about ten times faster than
// a brace list of the same bytes (a megabyte took two seconds of CPU time as a list). The array
// holds the literal's closing zero byte, which is not part of the view.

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
  out += " {\nnamespace {\nconstexpr char kBytes[] =\n\"";
  std::size_t line = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++line;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
      line += 4;
    }
    // A new literal after each line feed of the data, or every 96 output characters.
    if ((c == '\n' || line >= 96) && i + 1 < bytes.size()) {
      out += "\"\n\"";
      line = 0;
    }
  }
  out += "\";\n}  // namespace\n\nstd::string_view ";
  out += argv[4];
  out += "() {\n  return {kBytes, ";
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
