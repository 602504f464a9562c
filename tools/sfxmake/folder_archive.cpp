/*
 * Walks a folder tree depth-first, in name order, and adds each subfolder as a folder entry and
 * each regular file as a Deflate level 9 entry (with traditional PKWARE encryption when a password
 * is given) to a libzip archive opened with truncation. Packer holds the open archive, a reference
 * to the caller's password and the set of folders on the current path. PackFolder stats the root
 * first so AddFolder can register it, then closes the archive, which is when libzip reads and
 * compresses the files; any failure discards the archive.
 */
#include "folder_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <zip.h>

#include "bytes.h"

namespace sfxmake {

namespace {

struct Packer {
    zip_t* zip = nullptr;
    const std::optional<std::string>& password;
    // Folders on the current path, by device and inode: a symbolic link back
    // to one of them would recurse forever.
    std::set<std::pair<dev_t, ino_t>> open;

    [[noreturn]] void ZipFail(const std::string& what) {
        throw Failure(what + ": " + zip_strerror(zip));
    }

    // Start 0 and length -1 take the whole file; the source only records the path until zip_close
    // reads it.
    void AddFile(const std::string& path, const std::string& name) {
        zip_source_t* src = zip_source_file(zip, path.c_str(), 0, -1);
        if (!src) ZipFail("cannot read " + path);
        zip_int64_t idx = zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_GUESS);
        // A source that zip_file_add refused is still the caller's to free; once added, it belongs
        // to the archive.
        if (idx < 0) {
            zip_source_free(src);
            ZipFail("cannot add " + path);
        }
        if (zip_set_file_compression(zip, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9) != 0)
            ZipFail("cannot compress " + path);
        if (password && zip_file_set_encryption(zip, zip_uint64_t(idx), ZIP_EM_TRAD_PKWARE, password->c_str()) != 0)
            ZipFail("cannot encrypt " + path);
    }

    void AddFolder(const std::string& dir, const std::string& prefix, const struct stat& st) {
        // insert reports false when this device and inode pair is already on the path, so a link
        // back to an ancestor is rejected.
        if (!open.insert({st.st_dev, st.st_ino}).second)
            throw Failure(dir + " leads back into a folder it is part of (a symbolic link loop)");
        DIR* d = ::opendir(dir.c_str());
        if (!d) throw Failure("cannot read folder " + dir + ": " + std::strerror(errno));
        std::vector<std::string> names;
        // readdir returns null both at the end and on error, and only errno tells them apart, so
        // it is cleared first.
        errno = 0;
        while (dirent* ent = ::readdir(d)) {
            if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0) names.push_back(ent->d_name);
        }
        // Saved before closedir, which may change errno.
        int err = errno;
        ::closedir(d);
        if (err) throw Failure("cannot read folder " + dir + ": " + std::strerror(err));
        // Bytewise order, so "B" comes before "a" whatever the file system returns.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            std::string path = dir + "/" + n;
            std::string name = prefix + n;
            // Symbolic links are followed: the archive holds what the link
            // points to, as Windows has no use for the link itself.
            struct stat cs;
            if (::stat(path.c_str(), &cs) != 0) throw Failure("cannot read " + path + ": " + std::strerror(errno));
            if (S_ISDIR(cs.st_mode)) {
                // A folder entry's name ends in '/', for example "docs/".
                if (zip_dir_add(zip, (name + "/").c_str(), ZIP_FL_ENC_GUESS) < 0) ZipFail("cannot add " + path);
                AddFolder(path, name + "/", cs);
            } else if (S_ISREG(cs.st_mode)) {
                AddFile(path, name);
            } else {
                throw Failure(path + " is neither a file nor a folder");
            }
        }
        // Removed after the children, so a folder reached twice through links that are not nested
        // is packed twice rather than taken for a loop.
        open.erase({st.st_dev, st.st_ino});
    }
};

}  // namespace

void PackFolder(const std::string& folder, const std::string& zipPath, const std::optional<std::string>& password) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw Failure(folder + " is not a folder");
    int err = 0;
    zip_t* zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string msg = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw Failure("cannot create " + zipPath + ": " + msg);
    }
    Packer p{zip, password, {}};
    try {
        p.AddFolder(folder, "", st);
        // Folder entries count too, so a tree holding only empty folders still passes.
        if (zip_get_num_entries(zip, 0) == 0) throw Failure(folder + " is empty: there is nothing to extract");
    } catch (...) {
        zip_discard(zip);
        throw;
    }
    // On failure zip_close leaves the handle open, so its message is taken before zip_discard
    // frees it.
    if (zip_close(zip) != 0) {
        std::string msg = zip_strerror(zip);
        zip_discard(zip);
        throw Failure("cannot write the archive of " + folder + ": " + msg);
    }
}

}  // namespace sfxmake
