// Intentionally empty: the library exists to carry an embedded resource.
namespace platform_test_embed_anchor {}
