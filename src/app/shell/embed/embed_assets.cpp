// Build-time tool: writes a C++ source that embeds every file of a folder (by
// .incbin, so the bytes never pass through the compiler) as a table of
// {path, bytes}. For the front end's build folder (the default) it also
// writes the CSP hash sources of the document's inline scripts; the options
// name what another table (the media scripts) is declared as.
//   embed_assets [options] <folder> <output.cpp>
//     --header <h>         the header that declares the table's type and function
//     --namespace <ns>     the namespace of the function
//     --type <T>           the table's element type
//     --function <name>    the function that answers the table
//     --symbol <prefix>    the assembler symbols' prefix (unique per table)
//     --relative-paths     paths as below the folder ("a/b.js"), not from its root ("/a/b.js")
//     --no-page            no index.html is required and no script hashes are written

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "'sha256-<base64>'" for each <script> without a src attribute.
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> hashes;
  const std::string folded = lower(html);
  for (size_t at = folded.find("<script"); at != std::string::npos;
       at = folded.find("<script", at + 1)) {
    size_t open_end = folded.find('>', at);
    if (open_end == std::string::npos) break;
    std::string tag = folded.substr(at, open_end - at);
    size_t close = folded.find("</script", open_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
        tag.find("\nsrc=") != std::string::npos)
      continue;
    std::string body = html.substr(open_end + 1, close - open_end - 1);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    hashes.push_back("'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'");
  }
  return hashes;
}

std::string assembler_string(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Options {
  std::string header = "app/shell/embedded_assets.h";
  std::string name_space = "qm::app";
  std::string type = "Asset";
  std::string function = "embedded_assets";
  std::string symbol = "qm_embedded_asset_";
  bool rooted_paths = true;
  bool page = true;
  fs::path root;
  fs::path output;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string* value = arg == "--header"      ? &options.header
                         : arg == "--namespace" ? &options.name_space
                         : arg == "--type"      ? &options.type
                         : arg == "--function"  ? &options.function
                         : arg == "--symbol"    ? &options.symbol
                                                : nullptr;
    if (value) {
      if (++i == argc) return std::nullopt;
      *value = argv[i];
    } else if (arg == "--relative-paths") {
      options.rooted_paths = false;
    } else if (arg == "--no-page") {
      options.page = false;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return std::nullopt;
  options.root = fs::absolute(positional[0]);
  options.output = positional[1];
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: embed_assets [options] <folder> <output.cpp>\n";
    return 2;
  }
  const fs::path& root = options->root;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    fs::path relative = fs::relative(entry.path(), root);
    if (std::ranges::any_of(relative,
                            [](const fs::path& part) { return part.string().starts_with("."); }))
      continue;
    files.push_back(relative);
  }
  std::ranges::sort(files);
  if (options->page && std::ranges::find(files, fs::path("index.html")) == files.end()) {
    std::cerr << "embed_assets: " << root << " has no index.html\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Generated by embed_assets from " << root.string() << "; do not edit.\n"
      << "#include \"" << options->header << "\"\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    std::string symbol = options->symbol + std::to_string(i);
    out << "asm(\".section .rodata\\n.balign 16\\n.global " << symbol << "\\n.hidden " << symbol
        << "\\n"
        << symbol << ":\\n.incbin \\\""
        << assembler_string(assembler_string((root / files[i]).string())) << "\\\"\\n.global "
        << symbol << "_end\\n.hidden " << symbol << "_end\\n"
        << symbol << "_end:\\n.previous\");\n";
    out << "extern \"C\" const char " << symbol << "[];\nextern \"C\" const char " << symbol
        << "_end[];\n";
  }
  out << "\nnamespace " << options->name_space << " {\n";
  // An array of no elements is not C++: an empty folder answers an empty table.
  std::string table = "{}";
  if (!files.empty()) {
    out << "namespace {\nconst " << options->type << " kAssets[] = {\n";
    for (size_t i = 0; i < files.size(); ++i) {
      std::string symbol = options->symbol + std::to_string(i);
      out << "    {" << cpp_string((options->rooted_paths ? "/" : "") + files[i].generic_string())
          << ", {" << symbol << ", size_t(" << symbol << "_end - " << symbol << ")}},\n";
    }
    out << "};\n}  // namespace\n";
    table = "kAssets";
  }
  out << "\nstd::span<const " << options->type << "> " << options->function << "() { return "
      << table << "; }\n";
  if (options->page) {
    std::string hashes;
    for (const auto& hash : inline_script_hashes(read_file(root / "index.html")))
      hashes += (hashes.empty() ? "" : " ") + hash;
    out << "std::string_view embedded_inline_script_hashes() { return " << cpp_string(hashes)
        << "; }\n";
  }
  out << "\n}  // namespace " << options->name_space << "\n";

  std::string text = out.str();
  const fs::path& output = options->output;
  if (fs::exists(output) && read_file(output) == text) {
    // Same list of files: touch it so the changed bytes are assembled again.
    fs::last_write_time(output, fs::file_time_type::clock::now());
    return 0;
  }
  if (output.has_parent_path()) fs::create_directories(output.parent_path());
  std::ofstream(output, std::ios::binary) << text;
  return 0;
}
