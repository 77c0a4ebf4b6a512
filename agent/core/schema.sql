-- The settings database Pavelo.db as the installer lays it down (<Data_Dir>/DB/Pavelo.db).
-- The agent never creates these tables; at start-up it only adds columns that an older file lacks.
-- "SELECT * FROM player_ui;" must yield the first 17 columns in this order.

CREATE TABLE player_ui (
    player_id          TEXT,               -- 0
    location           TEXT,               -- 1
    language_idx       INTEGER,            -- 2
    orientation        INTEGER,            -- 3
    timezone_idx       INTEGER,            -- 4
    ip_mode            INTEGER,            -- 5  0 DHCP, 1 static
    static_ip_address  TEXT,               -- 6
    static_subnet      TEXT,               -- 7
    static_gateway     TEXT,               -- 8
    static_dns         TEXT,               -- 9
    connection_mode    INTEGER,            -- 10 0 any manager, 1 only manager_ip
    manager_ip         TEXT,               -- 11
    group_name         TEXT,               -- 12
    auto_play          INTEGER,            -- 13
    description        TEXT,               -- 14
    ewf_mode           INTEGER,            -- 15
    rtc_enable         INTEGER,            -- 16
    player_name        TEXT,
    model_name         TEXT,
    sw_version         TEXT,
    workgroup_name     VARCHAR(100),
    on_time            VARCHAR(20),
    off_time           VARCHAR(20),
    last_distributed_schedule VARCHAR(256),
    mnt_scan           VARCHAR(20)         -- "first_last" set-ID range of the monitor scan
);

CREATE TABLE player_qj (
    uuid                TEXT,
    ProcessorId         VARCHAR(20),
    cpu_usage           INTEGER,
    storage_size        INTEGER,
    storage_free        INTEGER,
    resolution_hor      INTEGER,
    resolution_ver      INTEGER,
    dhcp_ip_address     TEXT,
    dhcp_subnet         TEXT,
    dhcp_gateway        TEXT,
    dhcp_dns            TEXT,
    mac_address         TEXT,
    on_board_mac        VARCHAR(20),
    graphic_card        VARCHAR(50),
    total_channel       INTEGER,
    connected_channel   INTEGER,
    ch01_resolution_hor INTEGER,
    ch01_resolution_ver INTEGER,
    ch02_resolution_hor INTEGER,
    ch02_resolution_ver INTEGER,
    ch03_resolution_hor INTEGER,
    ch03_resolution_ver INTEGER,
    ch04_resolution_hor INTEGER,
    ch04_resolution_ver INTEGER,
    has_read            TEXT,
    error_code          INTEGER
);

CREATE TABLE display (
    display_serial_no TEXT,                -- "<uuid>|<set id>"
    display_name      TEXT,
    model_name        TEXT,
    fan               INTEGER,
    temperature       integer,
    SelfDiagnosis     VARCHAR(256),
    multiTemp         VARCHAR(6),
    okTemp            VARCHAR(2),
    panel             INTEGER,
    power             INTEGER,
    BLU               integer,
    crntBLU           integer,
    valueBLU          integer,
    setid             TEXT,
    cmdBody           VARCHAR(1024),
    has_Read          TEXT,
    displayId         INTEGER
);

CREATE TABLE manager (
    manager_idx TEXT,
    ip_address  TEXT,
    has_Read    TEXT
);

CREATE TABLE list_nic (
    service_name    TEXT,
    connection_name TEXT,
    description     TEXT,
    active          INTEGER,
    selected        TEXT
);

CREATE TABLE playlog (
    log_idx    INTEGER PRIMARY KEY,
    play_time  TEXT,
    content    TEXT,
    channel    VARCHAR(10)
);

-- The one settings row, with the values of a fresh installation.
INSERT INTO player_ui (player_id, location, language_idx, orientation, timezone_idx, ip_mode,
                       static_ip_address, static_subnet, static_gateway, static_dns,
                       connection_mode, manager_ip, group_name, auto_play, description, ewf_mode,
                       rtc_enable, player_name, model_name, sw_version, mnt_scan)
VALUES ('', '', 0, 0, 0, 0, '0.0.0.0', '0.0.0.0', '0.0.0.0', '0.0.0.0',
        0, '', '', 0, '', 0, 0, '', '', '', '1_16');
