// Placeholder translation unit so the library always has an object; replaced as pieces land.
namespace pelm_runtime_detail { int library_present = 1; }
