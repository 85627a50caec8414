# Tests of configuration, clients, services, accountant send report, change log, party data entry.
