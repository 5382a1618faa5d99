import { describe, expect, it } from "vitest";
import { MATERIAL_TEXT_LIMIT, numberParameter, readMaterialParameters, vectorParameter } from "../../../src/viewer/finish/materialParameters";

const compiled = `
m_floatParams =
[
	{
		m_strName = "g_vPatternTexCoordOffset"
		m_flValueFloatX = 0.25
		m_flValueFloatY = -0.5
		m_flValueFloatX_Min = 0.1
		m_flValueFloatX_Max = 0.9
		m_flValueFloatY_Min = 0.2
		m_flValueFloatY_Max = 0.8
	},
	{
		m_strName = "g_tPattern"
		m_strTextureRuntimeResourcePath = resource_name:"materials/models/weapons/customization/paints/custom/dragon_tga_0f3a9b.vtex"
	},
	{
		m_strName = "g_vColor0"
		m_cValueColor4 = [ 255, 51, 0, 255 ]
	},
	{
		m_strName = "g_bUseRoughness"
		m_bValueBoolean = false
	},
	{
		m_strName = "F_PAINT_STYLE"
		m_nValueIntX = 7
	},
	{
		m_strName = "g_flPaintRoughness"
		m_flValueFloatX = 0.5
	}
]`;

describe("readMaterialParameters", () => {
  it("reads key/value lines, last one wins, and ignores malformed ones", () => {
    const p = readMaterialParameters('\t"shader" "csgo_customweapon.vfx"\r\n"g_flA" "1"\n"g_flA" "2"\n"broken "x"\n"g_flB""3"\n  "g_vC"  "[1 0.5 0]"  // note');
    expect(Object.fromEntries(p)).toEqual({ shader: "csgo_customweapon.vfx", g_flA: "2", g_vC: "[1 0.5 0]" });
  });

  it("reads compiled blocks of every value kind", () => {
    const p = readMaterialParameters(compiled);
    expect(p.get("g_vPatternTexCoordOffset")).toBe("[0.25 -0.5]");
    expect(p.get("g_vPatternTexCoordOffset_X_Min")).toBe("0.1");
    expect(p.get("g_vPatternTexCoordOffset_Y_Max")).toBe("0.8");
    expect(p.get("g_tPattern")).toBe("materials/models/weapons/customization/paints/custom/dragon_tga_0f3a9b.vtex");
    expect(p.get("g_vColor0")).toBe("[1 0.2 0]");
    expect(p.get("g_bUseRoughness")).toBe("0");
    expect(p.get("F_PAINT_STYLE")).toBe("7");
    expect(p.get("g_flPaintRoughness")).toBe("0.5");
  });

  it("takes only the axis and limit suffixes of float lines", () => {
    // Names an object inherits (constructor, __proto__) are no suffixes either.
    const p = readMaterialParameters('m_strName = "a"\nm_flValueFloatconstructor = 5\nm_flValueFloat__proto__ = 6\nm_flValueFloatXY = 7\n}');
    expect(p.size).toBe(0);
  });

  it("refuses texts above the cap and scans a large hostile text in linear time", () => {
    expect(readMaterialParameters("x".repeat(MATERIAL_TEXT_LIMIT + 1)).size).toBe(0);
    const hostile = `"${" ".repeat(200_000)}` + '"a" '.repeat(100_000) + "m_strName = ".repeat(50_000);
    // A backtracking reader would not finish within the test's time-out on this input.
    expect(readMaterialParameters(hostile).size).toBe(0);
  });

  it("reads number and vector parameters with their defaults", () => {
    const p = readMaterialParameters('"n" "0.5"\n"bad" "abc"\n"v" "[1, 2 3]"\n"short" "[1]"\n"inf" "[1 Infinity 2]"');
    expect([numberParameter(p, "n", 9), numberParameter(p, "bad", 9), numberParameter(p, "missing", 9)]).toEqual([0.5, 9, 9]);
    expect(vectorParameter(p, "v", [0, 0])).toEqual([1, 2, 3]);
    expect(vectorParameter(p, "short", [7, 8])).toEqual([7, 8]);
    expect(vectorParameter(p, "inf", [7, 8, 9])).toEqual([7, 8, 9]);
  });
});
