// Path utilities of the operating-system wrapper. Narrow forms take code page 932 paths and
// step by character, so that a trail byte equal to "\" (表, ソ) is never taken for a separator;
// wide forms step by unit. Results go into buffers of MAX_PATH (260) unless a size is given; a
// result that does not fit is a failure with an empty buffer, never a truncated path.
#pragma once

// mode 1: 2 for an absolute path ("\\..." or "[X:]\..."), else 1; mode 2: 1 for a path that
// begins with two backslashes, 2 for a drive whose network name can be found, else 1; other
// modes 0.
int PathKind(const char* path, int mode);
int PathKind(const wchar_t* path, int mode);

// The folder, a backslash unless it ends with one, and the name, on the heap (free()); null
// when memory is short.
char* JoinPath(const char* folder, const char* name);
wchar_t* JoinPath(const wchar_t* folder, const wchar_t* name);

// base (or nothing), middle appended without doubling a backslash at the seam, last appended
// with one backslash between; unless keep, the result ends with a backslash. The length, or -1
// (with an empty out) when the result does not fit outSize.
int BuildPath(char* out, int outSize, const char* base, const char* middle, const char* last, bool keep);
int BuildPath(wchar_t* out, int outSize, const wchar_t* base, const wchar_t* middle, const wchar_t* last, bool keep);

// Splits into root ("X:", "\\server\share", or up to the first colon of a "\\" path that holds
// one), folder (to the last backslash) and name; with allFolder a path ending with a backslash
// is all folder, else its last component is the name. Out parts (MAX_PATH each) may be null.
bool SplitPath(const char* path, char* root, char* folder, char* name, bool allFolder);
bool SplitPath(const wchar_t* path, wchar_t* root, wchar_t* folder, wchar_t* name, bool allFolder);

// "..\" for each level of from below the common prefix, then the rest of to. Both must be
// absolute, neither "\\" nor with a drive colon. The length, or -1; the sized forms give the
// size needed (with the NUL) through *size when out is too small.
int RelativePath(const char* from, const char* to, char* out);
int RelativePath(const char* from, const char* to, char* out, int* size);
int RelativePath(const wchar_t* from, const wchar_t* to, wchar_t* out);
int RelativePath(const wchar_t* from, const wchar_t* to, wchar_t* out, int* size);

// path against base (Algorithms of the wrapper), made full. The length, or -1.
int CombinePath(const char* base, const char* path, char* out);
int CombinePath(const char* base, const char* path, char* out, int outSize);
int CombinePath(const wchar_t* base, const wchar_t* path, wchar_t* out);
int CombinePath(const wchar_t* base, const wchar_t* path, wchar_t* out, int outSize);

// After the last point of the last component; the end of the text when there is none; null
// when the path ends with a backslash.
const char* FileExtension(const char* path);
const wchar_t* FileExtension(const wchar_t* path);

// Both made full (a network drive replaced by its network name), compared without case: 1 when
// they name the same path, else 0.
int IsSamePath(const char* a, const char* b);
int IsSamePath(const wchar_t* a, const wchar_t* b);
