#pragma once

// Registers the national layout's provider with the NFS-e component's factory and the
// workflow's tool objects with the foundation's factories.
void RegistraProvedores();
