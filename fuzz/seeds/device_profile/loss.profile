lose device at present = 2
create device = Ok
adapters = 3
adapters without hardware device = 0 2
