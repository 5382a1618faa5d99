// Replaced by the JSON engine.
namespace velmora::records { int placeholder() { return 0; } }
