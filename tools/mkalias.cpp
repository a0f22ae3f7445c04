// mkalias SOURCE ALIAS
//
// Finder aliases do not exist on this platform; the installer's alias is a
// symbolic link to the absolute path of SOURCE, so that it keeps working
// whatever folder it is opened from. Like an alias, it can only be made for
// something that exists, and it never replaces what is already at ALIAS.

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

static int fail(const char *what, const char *path, const std::error_code &error)
{
    std::fprintf(stderr, "mkalias: %s %s: %s\n", what, path, error.message().c_str());
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkalias SOURCE ALIAS\n");
        return 2;
    }
    const char *sourceArgument = argv[1];
    const char *aliasArgument = argv[2];

    std::error_code error;
    fs::path source = fs::absolute(sourceArgument, error);
    if (error)
        return fail("cannot resolve", sourceArgument, error);
    source = source.lexically_normal();
    if (!source.has_filename() && source.has_parent_path() && source != source.root_path())
        source = source.parent_path();

    if (!fs::exists(source, error)) {
        if (!error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        return fail("cannot find", sourceArgument, error);
    }

    fs::create_symlink(source, aliasArgument, error);
    if (error)
        return fail("cannot create", aliasArgument, error);
    return 0;
}
