// zub-pak: builds a package from a manifest (pak_manifest.h).
//
//   zub-pak [--sign KEY] MANIFEST TABLE [BODY]
//       writes the package: one file TABLE (for example pak/x.pak.xen), or with BODY a split package (the table
//       TABLE and the body BODY, for example pak/x.pab.xen). With --sign, KEY is a private signing key made by
//       --keygen, and the signature of the package's bytes goes to TABLE with ".pak." changed to ".sig." (the
//       program links the scripts of packages from downloaded content only when it verifies).
//   zub-pak --keygen KEY
//       makes a key pair, writes the private key to KEY and prints the public key in hexadecimal, the text of the
//       program's setting "Content.PakSigningKey".
//
// Errors are printed as "manifest:line: message" and the exit status is 1 (2 for bad arguments); no output is
// written then. Outputs are written to "<path>.tmp" and renamed into place.
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/crypto.h"
#include "packages/pak_signature.h"
#include "pak_manifest.h"
#include "pak_writer.h"
#include "tool_files.h"

namespace
{

int Usage()
{
	std::fprintf(stderr, "usage: zub-pak [--sign KEY] MANIFEST TABLE [BODY]\n"
	                     "       zub-pak --keygen KEY\n");
	return 2;
}

int KeyGen(const std::string& keyPath)
{
	std::vector<uint8_t> privateKey;
	std::vector<uint8_t> publicKey;
	if (!Host::MakeSigningKey(&privateKey, &publicKey))
	{
		std::fprintf(stderr, "zub-pak: no key could be made\n");
		return 1;
	}
	if (!Tools::WriteWholeFile(keyPath, privateKey))
	{
		std::fprintf(stderr, "%s: cannot write the key\n", keyPath.c_str());
		return 1;
	}
	std::printf("%s\n", PakMan::ToHex(publicKey).c_str());
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<std::string> arguments(argv + 1, argv + argc);
	if (arguments.size() == 2 && arguments[0] == "--keygen")
		return KeyGen(arguments[1]);
	std::string keyPath;
	if (arguments.size() >= 2 && arguments[0] == "--sign")
	{
		keyPath = arguments[1];
		arguments.erase(arguments.begin(), arguments.begin() + 2);
	}
	if (arguments.size() != 2 && arguments.size() != 3)
		return Usage();
	const std::string& manifestPath = arguments[0];
	const std::string& tablePath = arguments[1];
	const bool split = arguments.size() == 3;

	std::vector<uint8_t> manifest;
	if (!Tools::ReadWholeFile(manifestPath, manifest))
	{
		std::fprintf(stderr, "%s: cannot read the manifest\n", manifestPath.c_str());
		return 1;
	}
	Pak::CPakWriter writer;
	std::string error;
	const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
	const std::filesystem::path folder = std::filesystem::path(manifestPath).parent_path();
	if (!Pak::ReadManifest(text, folder, manifestPath, &writer, &error) || !writer.Check(&error))
	{
		std::fprintf(stderr, "%s\n", error.c_str());
		return 1;
	}

	std::vector<uint8_t> table;
	std::vector<uint8_t> body;
	if (split)
		writer.WriteSplit(&table, &body);
	else
		table = writer.WriteWhole();

	std::vector<uint8_t> signature;
	if (!keyPath.empty())
	{
		std::vector<uint8_t> privateKey;
		const std::span<const uint8_t> parts[] = {table, body};
		if (!Tools::ReadWholeFile(keyPath, privateKey) || !Host::SignMessage(privateKey, parts, &signature))
		{
			std::fprintf(stderr, "%s: not a signing key made by zub-pak --keygen\n", keyPath.c_str());
			return 1;
		}
	}
	std::error_code ignored;
	for (const std::string& output : std::vector<std::string>(arguments.begin() + 1, arguments.end()))
	{
		const std::filesystem::path parent = std::filesystem::path(output).parent_path();
		if (!parent.empty())
			std::filesystem::create_directories(parent, ignored);
	}
	if (!Tools::WriteWholeFile(tablePath, table) || (split && !Tools::WriteWholeFile(arguments[2], body)) ||
	    (!signature.empty() && !Tools::WriteWholeFile(PakMan::SignatureFileName(tablePath), signature)))
	{
		std::fprintf(stderr, "zub-pak: cannot write the package\n");
		return 1;
	}
	return 0;
}
